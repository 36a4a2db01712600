#include "platform/hardware/sound_blaster.h"

namespace platform {

namespace {
constexpr uint16_t kReset = 0x6, kReadData = 0xA, kWrite = 0xC, kReadStatus = 0xE;
constexpr uint8_t kResetReply = 0xAA, kVersionCommand = 0xE1;
}  // namespace

void SoundBlaster::Attach(PortMap& ports) {
    for (uint16_t offset : {kReset, kReadData, kWrite, kReadStatus})
        ports.Register(kBase + offset, this);
}

uint8_t SoundBlaster::In(uint16_t port) {
    switch (port - kBase) {
        case kReadStatus:
            return replies_.empty() ? 0x7F : 0xFF;
        case kReadData: {
            if (replies_.empty()) return 0xFF;
            const uint8_t value = replies_.front();
            replies_.pop_front();
            return value;
        }
        case kWrite:
            return 0x7F;  // bit 7 clear: ready for a command
        default:
            return 0xFF;
    }
}

void SoundBlaster::Out(uint16_t port, uint8_t value) {
    switch (port - kBase) {
        case kReset:
            if (value & 1) {
                resetHigh_ = true;
            } else if (resetHigh_) {
                resetHigh_ = false;
                replies_.assign({kResetReply});
            }
            break;
        case kWrite:
            if (value == kVersionCommand) replies_.insert(replies_.end(), {2, 1});
            // Sound commands are the kit's own business on this machine: its mix goes to the
            // audio sink directly.
            if (replies_.size() > 16) replies_.erase(replies_.begin(), replies_.end() - 16);
            break;
        default:
            break;
    }
}

}  // namespace platform
