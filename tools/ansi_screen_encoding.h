// What the build-time screen tools share: the escape vocabulary of the pack's screens, the
// shortest way from one attribute to the next, how a row of drawing steps is laid on stored lines
// of at most 68 characters, the check of those lines, and how they are written out as C++.
//
// Each tool keeps its own source format and layout; it names its own SGR vocabulary (the order
// decides between changes of equal length) and how a row too long for one line is joined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ansi_screen_encoding {

constexpr size_t kLineMax = 68;
constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kForwardMax = 72;  // the longest ESC[nC the screens use
inline const std::string kEsc = "\x1B";

// An attribute not known yet (whatever the screen before left); any change but a reset keeps it
// unknown.
constexpr int kUnknownAttr = -1;

// The SGR parameter lists a tool may use, in the order it tries them.
using SgrVocabulary = std::vector<std::string>;

[[noreturn]] void Fail(const std::string& message);

// A source file's lines with CR LF taken as LF, blank lines and '#' comment lines left out.
struct SourceLine {
    int number = 0;  // from 1
    std::string text;
};
std::vector<SourceLine> ReadSourceLines(const std::string& path);

// UTF-8 to code points; the sources are ours, so a broken sequence is an error of line `lineNo`.
std::vector<char32_t> DecodeUtf8(const std::string& text, int lineNo);

// "\e" in a source stands for ESC.
std::string Unescape(const std::string& text);

std::string Sgr(const std::string& params);

// Attributes as the console driver keeps them: bold (bit 3) stays on through colour changes
// until a reset.
int ApplySgr(int attr, const std::string& params);

// The shortest run of at most three vocabulary changes from `from` (maybe kUnknownAttr) to `to`.
std::string AttributeChange(int from, uint8_t to, const SgrVocabulary& vocabulary);

// The cursor moved right by `columns`: one ESC[nC each kForwardMax columns and one for the rest.
std::vector<std::string> ForwardSteps(int columns);
std::string Forward(int columns);  // the steps in one string; empty for no columns

// How a row goes on in the next stored line: cursor saved at the line's end and restored, or
// one row up (the line break took it down) and forward to the column it had reached.
enum class Joint { SaveRestore, UpForward };

// One drawing step, kept whole on one stored line; `column` is the cursor's after it (from 1).
struct Step {
    std::string text;
    int column = 1;
};

// Adds a row's steps to `line`, moving each full line to `lines`. `name` says which screen a
// failure is about (empty for a tool that makes one).
void AppendRow(std::vector<std::string>& lines, std::string& line, const std::vector<Step>& steps,
               Joint joint, const std::string& name);

// Every line holds only the characters and sequences the screens are made of: `sgrUsed`, ESC[nC
// up to kForwardMax, ESC[row;1H to rows 2-25, ESC[2J, ESC[A, ESC[255D, ESC[s and ESC[u;
// printable ASCII and the block characters.
void CheckVocabulary(const std::vector<std::string>& lines, const SgrVocabulary& sgrUsed,
                     const std::string& name);

// The lines' size in the screen file, each ending in CR LF.
size_t ScreenFileBytes(const std::vector<std::string>& lines);

// A stored line as a C++ string literal.
std::string CppLiteral(const std::string& line);

// "namespace { constexpr std::string_view ARRAY[] = {...}; }", one stored line a row.
std::string LinesArray(const std::string& arrayName, const std::vector<std::string>& lines);

void WriteOutput(const std::string& path, const std::string& text);

}  // namespace ansi_screen_encoding
