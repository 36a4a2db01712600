// The questionnaire: a question in the generator's three colours, the answer through the
// console's line input, and the answer file "temp.dat" that carries the common answers on to
// the application file.
#pragma once
#include <array>
#include <string>
#include <string_view>

// Answers numbered from 1 (entry n is at n - 1); a list uses only its first entries, the others
// stay empty.
inline constexpr int kAnswerListEntries = 10;
using AnswerList = std::array<std::string, kAnswerListEntries>;

inline constexpr std::string_view kAnswerFileName = "temp.dat";

// What every applicant answers, in the order asked. Each ends with a blank so that the answer
// does not touch it.
inline constexpr std::array<std::string_view, 7> kCommonQuestions = {
    "What is Your Handle? ",
    "What is Your Real Name? ",
    "What is Your AC? ",
    "What is Your Phone Number? ",
    "What Are You Applying For? ",
    "What Boards Do You Call Most? ",
    "Do You Run A board?  If So Name/Number/Nup ",
};

// Writes the question at the cursor, no line break: the first character light cyan, the second
// cyan, the rest (at most 80) dark grey. The colour stays dark grey for the echo of the answer.
void ShowPrompt(std::string_view question);
// One line from the keyboard, exactly as typed: at most 126 characters, codes 32-255.
std::string ReadAnswer();
// Asks the common questions and writes their answers to "temp.dat", one line each.
void AskCommonQuestions();
// Reads "temp.dat" back into entries 1-7.
void ReadAnswerFile(AnswerList& common);
