#include "appgen/generator.h"

#include <array>
#include <cstdint>

#include "appgen/questionnaire.h"
#include "appgen/roles.h"
#include "appgen/screens.h"
#include "common/palette_fade.h"
#include "common/screen_file.h"
#include "common/title_screen.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/fatal.h"

using platform::CheckIo;

namespace {

constexpr int kDarkGrey = 8;
constexpr uint8_t kRuleCharacter = 0xC4;  // ─
constexpr int kRuleLength = 80;

// Everything the run keeps from start to end.
struct GeneratorState {
    PaletteBlock palette{};  // what every EndScreen captures and fades
    AnswerList common{};     // as read back from "temp.dat"
    std::array<AnswerList, 4> roleAnswers{};
};

void ShowTitle(GeneratorState& state) {
    WriteScreenFile(TitleScreen, /*textModeBeforeClose=*/true);
    ReplayScreenFile();
    // Only a look: the key stays in the buffer and is the first one the menu reads.
    while (!console::KeyPressed()) {
    }
    EndScreen(state.palette);
    DeleteScreenFile();
}

// The menu key, '1' to '5'.
char ChooseFromMenu(GeneratorState& state) {
    WriteScreenFile(MenuScreen);
    ReplayScreenFile();
    console::WriteLn();  // in the black EndScreen left
    console::TextColor(kDarkGrey);
    for (std::string_view line : kMenuLines) console::WriteLn(line);
    // An extended key gives its 0 and its scan code, each taken like a typed character.
    uint8_t key = 0;
    do {
        key = console::ReadKey();
    } while (key < '1' || key > kQuitKey);
    EndScreen(state.palette);
    DeleteScreenFile();
    return static_cast<char>(key);
}

// The application: the common answers as "temp.dat" gives them, then the role's in entry order.
void WriteApplicationFile(const Role& role, const AnswerList& common, const AnswerList& answers) {
    dos::TextFile file;
    CheckIo(file.Rewrite(role.fileName));
    for (size_t n = 0; n < kCommonQuestions.size(); ++n) CheckIo(file.WriteLine(common[n]));
    for (size_t n = 0; n < role.questions.size(); ++n) CheckIo(file.WriteLine(answers[n]));
    CheckIo(file.Close());
}

void FillInApplication(GeneratorState& state, const Role& role, AnswerList& answers) {
    WriteScreenFile(role.header);
    ReplayScreenFile();
    console::TextColor(kDarkGrey);
    if (role.blankBeforeRule) console::WriteLn();
    // One character at a time: the 80th takes the cursor to the next row.
    for (int i = 0; i < kRuleLength; ++i) console::WriteChar(kRuleCharacter);
    console::WriteLn();

    AskCommonQuestions();
    for (const RoleQuestion& question : role.questions) {
        ShowPrompt(question.text);
        answers[question.entry - 1] = ReadAnswer();
    }

    ReadAnswerFile(state.common);
    WriteApplicationFile(role, state.common, answers);
    CheckIo(dos::Delete(kAnswerFileName));

    EndScreen(state.palette);
    DeleteScreenFile();
}

// Written, drawn and gone at once: it stays on the screen when the program ends.
void ShowThankYou() {
    WriteScreenFile(ThankYouScreen);
    ReplayScreenFile();
    DeleteScreenFile();
}

}  // namespace

int AppgenMain() {
    GeneratorState state;
    ShowTitle(state);
    const char key = ChooseFromMenu(state);
    if (key != kQuitKey) {
        const size_t index = static_cast<size_t>(key - '1');
        FillInApplication(state, Roles()[index], state.roleAnswers[index]);
    }
    ShowThankYou();
    return 0;
}
