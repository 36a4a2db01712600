#include "platform/dos/ansi_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace platform {
namespace {

// Events in a short readable form: "P41" print, "C0D" control, "S J = 2,-1" sequence.
std::string Describe(const AnsiEvent& event) {
    char text[16];
    switch (event.kind) {
        case AnsiEvent::Kind::None:
            return "-";
        case AnsiEvent::Kind::Print:
            std::snprintf(text, sizeof text, "P%02X", event.ch);
            return text;
        case AnsiEvent::Kind::Control:
            std::snprintf(text, sizeof text, "C%02X", event.ch);
            return text;
        case AnsiEvent::Kind::Sequence:
            break;
    }
    std::string out = "S ";
    out += static_cast<char>(event.ch);
    if (event.marker) {
        out += ' ';
        out += static_cast<char>(event.marker);
    }
    for (int i = 0; i < event.count; ++i) {
        out += i ? ',' : ' ';
        out += std::to_string(event.params[i]);
    }
    return out;
}

// Every event but None, joined by " | ".
std::string FeedAll(AnsiParser& parser, const std::string& bytes) {
    std::string out;
    for (unsigned char byte : bytes) {
        AnsiEvent event = parser.Feed(byte);
        if (event.kind == AnsiEvent::Kind::None) continue;
        if (!out.empty()) out += " | ";
        out += Describe(event);
    }
    return out;
}

struct ParserCase {
    const char* what;
    std::string input;
    std::string events;
};

std::string Repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

const std::vector<ParserCase> kCases = {
    {"plain text", "Hi", "P48 | P69"},
    {"controls, TAB a character", "\r\n\b\t\a", "C0D | C0A | C08 | P09 | C07"},
    {"other controls are glyphs", std::string("\x01\x1A\x7F\xFF\0", 5),
     "P01 | P1A | P7F | PFF | P00"},
    {"clear screen", "\x1b[2J", "S J 2"},
    {"no parameters", "\x1b[m", "S m"},
    {"empty parameters count", "\x1b[;5;m", "S m -1,5,-1"},
    {"position", "\x1b[12;40H", "S H 12,40"},
    {"leading zeros", "\x1b[007C", "S C 7"},
    {"= and ? passed over", "\x1b[=7h\x1b[?7l", "S h 7 | S l 7"},
    {"= and ? passed over anywhere", "\x1b[?1;=2?3H\x1b[5=;?J", "S H 1,23 | S J 5,-1"},
    {"huge parameter clamps", "\x1b[99999999C", "S C 9999"},
    {"key reassignment with strings", "\x1b[0;68;\"DIR\";13p\x1b['x;y'p", "S p 0,68,-1,13 | S p"},
    {"more than sixteen parameters keep the first sixteen", "\x1b[" + Repeat("1;", 15) + "2;3;4m",
     "S m 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,2"},
    {"unterminated before CR", "\x1b[12\rX", "C0D | P58"},
    {"unterminated before ESC", "\x1b[12\x1b[3A", "S A 3"},
    {"unterminated before a block", "\x1b[5\xDB", "PDB"},
    {"ESC then not a bracket", "\x1bXY", "P58 | P59"},
    {"ESC ESC", "\x1b\x1b[1m", "S m 1"},
    {"ESC then CR", "\x1b\r", "C0D"},
    {"sub-parameters dropped", "\x1b[38:5:1mA", "P41"},
    {"intermediate byte dropped", "\x1b[1 qA", "P41"},
    {"marker out of place dropped", "\x1b[1>2hA", "P41"},
    {"other private markers kept", "\x1b[>1c", "S c > 1"},
    {"runaway sequence consumed to its final byte", "\x1b[" + Repeat("9", 300) + "CA", "P41"},
    {"runaway string gives its text back", "\x1b[\"" + Repeat("x", 200),
     Repeat("P78 | ", 200 - 127 - 1) + "P78"},
    {"unterminated string ends at CR", "\x1b[\"abc\rd", "C0D | P64"},
};

TEST(AnsiParser, TurnsBytesIntoEvents) {
    for (const auto& c : kCases) {
        AnsiParser parser;
        EXPECT_EQ(FeedAll(parser, c.input), c.events) << c.what;
    }
}

TEST(AnsiParser, StateDoesNotLeakIntoTheNextSequence) {
    AnsiParser parser;
    // A long one, a broken one, then a short one: nothing of the first two remains.
    FeedAll(parser, "\x1b[=1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18l\x1b[1:");
    EXPECT_EQ(FeedAll(parser, "m\x1b[4D"), "S D 4");
    EXPECT_EQ(FeedAll(parser, "\x1b[s"), "S s");
}

TEST(AnsiParser, ResetDropsAHalfReadSequence) {
    AnsiParser parser;
    FeedAll(parser, "\x1b[1;3");
    parser.Reset();
    EXPECT_EQ(FeedAll(parser, "1m"), "P31 | P6D");
}

TEST(AnsiParser, ParamGivesTheFallbackForMissingAndEmpty) {
    AnsiParser parser;
    AnsiEvent event;
    for (unsigned char byte : std::string("\x1b[;0H")) event = parser.Feed(byte);
    ASSERT_EQ(event.kind, AnsiEvent::Kind::Sequence);
    EXPECT_EQ(event.Param(0, 1), 1);  // empty
    EXPECT_EQ(event.Param(1, 1), 0);  // given as 0
    EXPECT_EQ(event.Param(2, 1), 1);  // missing
}

}  // namespace
}  // namespace platform
