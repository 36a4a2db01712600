// The terminal's key bytes, read back as the BIOS keys a PC keyboard would give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/tty/key_decoder.h"

namespace platform::tty {
namespace {

// Byte strings go into a KeyDecoder and the whole list of keys that comes out, each a character
// and a BIOS scan code, is compared, so a missing, extra or reordered key fails. Decode feeds its
// bytes as one read at time 0, then expires the decoder at kEscapeWaitMicros, without which an Esc
// at the end would still be held back. The table of cases runs through it, while the later tests
// drive a decoder by hand where timing or the cut between reads matters. Each run has its own
// decoder, so no half-read sequence passes to the next.
std::vector<Key> Decode(std::string_view bytes) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.Feed(bytes, 0, keys);
    decoder.Expire(KeyDecoder::kEscapeWaitMicros, keys);
    return keys;
}

// The bytes are built from a plain literal, which ends at its first zero byte, so a case with 00h
// in its input would need an explicit length.
struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<Key> keys;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name instead
// of dumping the object's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, BecomeBiosKeys) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
}

// Some literals are cut in two because a hex escape takes in every hex digit after it: Esc then
// '1' written in one piece would be the single escape 1B1h. In the modified keys the second
// parameter is 1 plus Shift 1, Alt 2, Ctrl 4, so "1;5D" is Ctrl-Left (73h) and "1;2P" is Shift-F1
// (54h).
INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminalKeys,
    testing::Values(
        KeyCase{
            "arrows CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {{0, 0x48}, {0, 0x50}, {0, 0x4D}, {0, 0x4B}}},
        KeyCase{"arrows SS3 (application mode)",
                "\x1bOA\x1bOB\x1bOC\x1bOD",
                {{0, 0x48}, {0, 0x50}, {0, 0x4D}, {0, 0x4B}}},
        KeyCase{"home end, both forms",
                "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                {{0, 0x47},
                 {0, 0x4F},
                 {0, 0x47},
                 {0, 0x4F},
                 {0, 0x47},
                 {0, 0x4F},
                 {0, 0x47},
                 {0, 0x4F}}},
        KeyCase{"ins del pgup pgdn",
                "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
                {{0, 0x52}, {0, 0x53}, {0, 0x49}, {0, 0x51}}},
        KeyCase{
            "F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {{0, 0x3B}, {0, 0x3C}, {0, 0x3D}, {0, 0x3E}}},
        KeyCase{"F1-F5 CSI tilde",
                "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
                {{0, 0x3B}, {0, 0x3C}, {0, 0x3D}, {0, 0x3E}, {0, 0x3F}}},
        KeyCase{"F6-F12 CSI tilde",
                "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
                {{0, 0x40}, {0, 0x41}, {0, 0x42}, {0, 0x43}, {0, 0x44}, {0, 0x85}, {0, 0x86}}},
        KeyCase{"Linux console F1 F5", "\x1b[[A\x1b[[E", {{0, 0x3B}, {0, 0x3F}}},
        KeyCase{"modified keys",
                "\x1b[1;5D\x1b[1;5C\x1b[1;3A\x1b[1;2P\x1b[15;5~\x1b[24;3~",
                {{0, 0x73}, {0, 0x74}, {0, 0x98}, {0, 0x54}, {0, 0x62}, {0, 0x8C}}},
        KeyCase{"shift-tab", "\x1b[Z", {{0, 0x0F}}}, KeyCase{"esc alone", "\x1b", {{0x1B, 0x01}}},
        KeyCase{"esc esc", "\x1b\x1b", {{0x1B, 0x01}, {0x1B, 0x01}}},
        KeyCase{"esc then a sequence", "\x1b\x1b[A", {{0x1B, 0x01}, {0, 0x48}}},
        KeyCase{"alt letters and digits",
                "\x1bx\x1bX\x1b"
                "1\x1b"
                "0",
                {{0, 0x2D}, {0, 0x2D}, {0, 0x78}, {0, 0x81}}},
        KeyCase{"backspace either byte", "\x7f\x08", {{0x08, 0x0E}, {0x08, 0x0E}}},
        KeyCase{"enter CR or LF, tab", "\r\n\t", {{0x0D, 0x1C}, {0x0D, 0x1C}, {0x09, 0x0F}}},
        KeyCase{"ctrl letters", "\x01\x03\x1a", {{0x01, 0x1E}, {0x03, 0x2E}, {0x1A, 0x2C}}},
        KeyCase{"printable ascii",
                "aZ5 ~",
                {{'a', 0x1E}, {'Z', 0x2C}, {'5', 0x06}, {' ', 0x39}, {'~', 0x29}}},
        KeyCase{"utf-8 to code page 437",
                "\xc3\xa9\xe2\x96\x91\xc3\x9f",
                {{0x82, 0}, {0xB0, 0}, {0xE1, 0}}},
        KeyCase{"utf-8 with no code page 437 character is dropped",
                "\xe2\x82\xac"
                "a",
                {{'a', 0x1E}}},
        KeyCase{"control glyphs typed as text are not controls", "\xe2\x99\xa5", {}},
        KeyCase{"broken utf-8 dropped",
                "\xc3(\xff\x80"
                "b",
                {{'(', 0x0A}, {'b', 0x30}}},
        KeyCase{"unknown sequences dropped", "\x1b[?1;2c\x1b[200~q", {{'q', 0x10}}}),
    [](const testing::TestParamInfo<KeyCase>& info) {
        // GoogleTest takes only letters, digits and '_' here, so "esc alone" becomes esc_alone.
        // Two names that differ only in punctuation would collide, and duplicates are rejected.
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The expiry at 40 ms falls between the second and third read and must leave the partial sequence
// pending. A kEscapeWaitMicros of 30 ms or less would cut the sequence there.
TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.Feed("\x1b", 0, keys);
    decoder.Feed("[", 10'000, keys);
    decoder.Expire(40'000, keys);
    EXPECT_TRUE(keys.empty());
    decoder.Feed("21~", 45'000, keys);
    EXPECT_EQ(keys, (std::vector<Key>{{0, 0x44}}));
    EXPECT_EQ(decoder.Deadline(), -1);
}

// The wait runs from the time given to Feed and its end is inclusive: one microsecond before gives
// nothing, the exact time gives Esc. A deadline of -1 means nothing is pending.
TEST(KeyDecoder, LoneEscWaitsItsTimeThenIsEsc) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.Feed("\x1b", 1'000, keys);
    EXPECT_EQ(decoder.Deadline(), 1'000 + KeyDecoder::kEscapeWaitMicros);
    decoder.Expire(1'000 + KeyDecoder::kEscapeWaitMicros - 1, keys);
    EXPECT_TRUE(keys.empty());
    decoder.Expire(1'000 + KeyDecoder::kEscapeWaitMicros, keys);
    EXPECT_EQ(keys, (std::vector<Key>{{0x1B, 0x01}}));
    EXPECT_EQ(decoder.Deadline(), -1);
}

// Bytes that once gave other keys than a terminal means, or broke the decoder: each fed in one
// read and again split at every place, which must give the same keys.
TEST(KeyDecoder, OddInputGivesTheSameKeysHoweverItIsSplit) {
    const std::string digits40(40, '1');
    // The length limit counts from Esc to the final byte: Esc and '[', 28 zeros, '1' and 'A' make
    // 32 and still give Up, while one more zero loses the sequence, its 'A' included. A control
    // byte, Esc or UTF-8 character that breaks into an overlong sequence is read as input of its
    // own.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Key> keys;
    } cases[] = {
        {"SS3 modifier past int", "\x1bO2147483648A", {{0, 0x48}}},
        {"SS3 modifier far past int", "\x1bO99999999999999999999Px", {{0, 0x3B}, {'x', 0x2D}}},
        {"CSI parameters past int", "\x1b[99999999999;99999999999~q", {{'q', 0x10}}},
        {"CSI of 32 bytes is a key", "\x1b[" + std::string(28, '0') + "1A", {{0, 0x48}}},
        {"CSI of 33 bytes is dropped whole", "\x1b[" + std::string(29, '0') + "1Az", {{'z', 0x2C}}},
        {"long CSI dropped with its final byte", "\x1b[1;" + digits40 + "Aq", {{'q', 0x10}}},
        {"long SS3 dropped with its final byte", "\x1bO" + digits40 + "Aq", {{'q', 0x10}}},
        {"long CSI ended by a control byte", "\x1b[" + digits40 + "\r", {{0x0D, 0x1C}}},
        {"long CSI ended by Esc", "\x1b[" + digits40 + "\x1b[B", {{0, 0x50}}},
        {"long CSI ended by text", "\x1b[" + digits40 + "\xC3\xA9", {{0x82, 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(c.bytes), c.keys) << c.what;
        // Starting at 1 and stopping short of the size keeps both reads non-empty. Both carry time
        // 0, so only the place of the cut varies.
        for (size_t split = 1; split < c.bytes.size(); ++split) {
            KeyDecoder decoder;
            std::vector<Key> keys;
            decoder.Feed(std::string_view(c.bytes).substr(0, split), 0, keys);
            decoder.Feed(std::string_view(c.bytes).substr(split), 0, keys);
            decoder.Expire(KeyDecoder::kEscapeWaitMicros, keys);
            EXPECT_EQ(keys, c.keys) << c.what << ", split after " << split;
        }
    }
}

// The 'z' is itself a valid final byte of a CSI sequence, so a decoder still inside the unfinished
// one would swallow it instead of giving a key.
TEST(KeyDecoder, EndlessSequenceDoesNotHoldInput) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.Feed("\x1b[" + std::string(100, '1'), 0, keys);
    EXPECT_EQ(decoder.Deadline(), KeyDecoder::kEscapeWaitMicros);
    // Once the sequence has stopped coming, what follows is typed again.
    decoder.Expire(KeyDecoder::kEscapeWaitMicros, keys);
    EXPECT_EQ(decoder.Deadline(), -1);
    decoder.Feed("z", KeyDecoder::kEscapeWaitMicros + 1'000, keys);
    EXPECT_EQ(keys, (std::vector<Key>{{'z', 0x2C}}));
}

}  // namespace
}  // namespace platform::tty
