/*
 * Prompts go out in three colours, and answers come back one line at a time. The common answers
 * are held in memory until the last is given, then written in one go. Writer and reader both walk
 * kCommonQuestions, so line n of the file is entry n of the list, and ReadAnswerFile must run
 * after AskCommonQuestions.
 */
#include "appgen/questionnaire.h"

#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/fatal.h"

using platform::CheckIo;

namespace {
constexpr int kLightCyan = 11, kCyan = 3, kDarkGrey = 8;
constexpr size_t kPromptRestMax = 80;
}  // namespace

void ShowPrompt(std::string_view question) {
    console::TextColor(kLightCyan);
    console::Write(question.substr(0, 1));
    console::TextColor(kCyan);
    // substr throws when its start lies past the end, so the start is clamped: a question shorter
    // than two characters writes empty pieces.
    console::Write(question.substr(std::min<size_t>(1, question.size()), 1));
    console::TextColor(kDarkGrey);
    console::Write(question.substr(std::min<size_t>(2, question.size()), kPromptRestMax));
}

std::string ReadAnswer() {
    return console::ReadLine();
}

void AskCommonQuestions() {
    AnswerList answers{};
    for (size_t n = 0; n < kCommonQuestions.size(); ++n) {
        ShowPrompt(kCommonQuestions[n]);
        answers[n] = ReadAnswer();
    }
    dos::TextFile file;
    CheckIo(file.Rewrite(kAnswerFileName));
    for (size_t n = 0; n < kCommonQuestions.size(); ++n) CheckIo(file.WriteLine(answers[n]));
    CheckIo(file.Close());
}

void ReadAnswerFile(AnswerList& common) {
    dos::TextFile file;
    CheckIo(file.Reset(kAnswerFileName));
    for (size_t n = 0; n < kCommonQuestions.size(); ++n) CheckIo(file.ReadLine(common[n]));
    CheckIo(file.Close());
}
