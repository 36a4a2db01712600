#include "platform/dos/ansi_parser.h"

namespace platform {

namespace {

constexpr uint8_t kEsc = 0x1B;

AnsiEvent Make(AnsiEvent::Kind kind, uint8_t ch) {
    AnsiEvent event;
    event.kind = kind;
    event.ch = ch;
    return event;
}

}  // namespace

AnsiEvent AnsiParser::Feed(uint8_t byte) {
    switch (state_) {
        case State::Ground:
            return FeedGround(byte);
        case State::Escape:
            if (byte == '[') {
                state_ = State::Csi;
                pending_ = {};
                broken_ = false;
                length_ = 0;
                param_ = -1;
                quote_ = 0;
                return {};
            }
            // Not a sequence we know: the ESC goes, the byte after it stands for itself, so a stray
            // ESC in a text costs one character at most.
            state_ = State::Ground;
            return FeedGround(byte);
        case State::Csi:
            return FeedCsi(byte);
    }
    return {};
}

void AnsiParser::Reset() {
    state_ = State::Ground;
    pending_ = {};
    broken_ = false;
    length_ = 0;
    param_ = -1;
    quote_ = 0;
}

AnsiEvent AnsiParser::FeedGround(uint8_t byte) {
    switch (byte) {
        case kEsc:
            state_ = State::Escape;
            return {};
        case 0x07:
        case 0x08:
        case 0x0A:
        case 0x0D:
            return Make(AnsiEvent::Kind::Control, byte);
        default:
            return Make(AnsiEvent::Kind::Print, byte);  // TAB and the other controls: glyphs
    }
}

void AnsiParser::OpenParam(int index) {
    if (index >= AnsiEvent::kMaxParams) return;
    pending_.params[index] = -1;
    pending_.count = static_cast<uint8_t>(index + 1);
}

AnsiEvent AnsiParser::FeedCsi(uint8_t byte) {
    if (byte < 0x20 || byte >= 0x7F) {
        // The sequence stops here unfinished: drop it and let the byte count as itself.
        state_ = State::Ground;
        return FeedGround(byte);
    }
    if (quote_ != 0) {
        if (++length_ > kMaxSequenceBytes) {
            // A string that does not end is not a string: give the text it took back.
            state_ = State::Ground;
            return FeedGround(byte);
        }
        if (byte == quote_) quote_ = 0;
        return {};
    }
    if (byte == '"' || byte == '\'') {
        quote_ = byte;
        if (++length_ > kMaxSequenceBytes) broken_ = true;
        return {};
    }
    if (byte >= 0x40) {  // the final byte
        state_ = State::Ground;
        if (broken_) return {};
        AnsiEvent event = pending_;
        event.kind = AnsiEvent::Kind::Sequence;
        event.ch = byte;
        return event;
    }
    if (++length_ > kMaxSequenceBytes) broken_ = true;
    if (broken_) return {};
    if (byte >= '0' && byte <= '9') {
        if (param_ < 0) OpenParam(param_ = 0);
        if (param_ < AnsiEvent::kMaxParams) {
            int32_t& value = pending_.params[param_];
            value = (value < 0 ? 0 : value) * 10 + (byte - '0');
            if (value > kMaxParamValue) value = kMaxParamValue;
        }
    } else if (byte == ';') {
        if (param_ < 0) OpenParam(param_ = 0);
        OpenParam(++param_);
    } else if (byte == '=' || byte == '?') {
        // Passed over, wherever it stands.
    } else if ((byte == '<' || byte == '>') && length_ == 1) {
        pending_.marker = byte;
    } else {
        // ':' sub-parameters, intermediate bytes, a marker out of place: not ours to carry out.
        broken_ = true;
    }
    return {};
}

}  // namespace platform
