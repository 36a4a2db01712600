// The roles an applicant can choose from the generator's menu: what the menu says, the header
// over the questions, the role's own questions and the file the answers go to.
#pragma once
#include <array>
#include <span>
#include <string_view>

#include "common/screen_file.h"

// A role question and the entry of the role's answer list that takes its answer: the order asked
// and the order stored differ for the distribution site.
struct RoleQuestion {
    int entry;
    std::string_view text;
};

struct Role {
    char key;  // the menu key, '1'-'4'
    const AnsiScreen& header;
    bool blankBeforeRule;                     // an empty line between the header and the rule
    std::span<const RoleQuestion> questions;  // in the order asked; one entry each
    std::string_view fileName;
};

// The menu as the console writes it under the menu screen, keys 1 to 5. Each line begins with
// 29 blanks; the fourth has no closing dash.
// clang-format off
inline constexpr std::array<std::string_view, 5> kMenuLines = {
    "                             -1. ARTiST-",
    "                             -2. PROGRAMMER-",
    "                             -3. COURiER-",
    "                             -4. DiSTO SiTE",
    "                             -5. Quit-",
};
// clang-format on
inline constexpr char kQuitKey = '5';

// The four roles, for keys '1' to '4' in that order.
std::span<const Role> Roles();
