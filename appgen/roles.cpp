/*
 * Constant tables tie each menu choice to its header, questions and output file, and Roles() hands
 * them out as one view. The generator picks a role by position, asks its questions in table order,
 * and stores each answer in the slot its entry number names. The file is then written in slot
 * order.
 */
#include "appgen/roles.h"

#include "appgen/screens.h"

namespace {

// In each question table the entries must be 1 to the table's length, each used once: the writer
// puts out just that many slots, so a gap would give an empty line and lose an answer. The length
// may not pass kAnswerListEntries.
constexpr RoleQuestion kArtistQuestions[] = {
    {1, "What Art Do You do? [ANSI, RIP, VGA, LIT, ETC.] "},
    {2, "How Long Have You Been Doing This Art? "},
    {3, "Are You In Any Groups Right Now, If So Which Ones? "},
    {4, "Do You Take Any Art Classes? "},
    {5, "What Types Of Pictures/Fonts Do You Do? "},
    {6, "How Much Would You Produce Per Month? "},
};

constexpr RoleQuestion kProgrammerQuestions[] = {
    {1, "What Languages Do You Program In? "},
    {2, "What Type Of Programming Do You Do? [GRAPHICS, UTILS, BBS UTILS, ETC.] "},
    {3, "Are You Willing To Give vLM Your Source Code? "},
    {4, "How Many Programs A Month Will You Produce? "},
};

constexpr RoleQuestion kCourierQuestions[] = {
    {1, "How Many Local Boards Do You Call? "},
    {2, "How Many LD Boards Do You Call? "},
    {3, "Are You Willing To Call LD For vLM? "},
};

// Whether the board is elite comes up before its software, but the file keeps the software first.
constexpr RoleQuestion kDistroQuestions[] = {
    {1, "Board Name "},
    {2, "Board Number "},
    {4, "Is Your Board Elite? "},
    {3, "What BBS System Do You Run? "},
    {5, "What Is The Major Theme Of Your Board? "},
    {6, "How Many Users? "},
    {7, "How Many Calls Per Day? "},
    {8, "Group Affiliations [NETS, MEMBER BOARD, DISTRO SITE, ETC.] "},
    {9, "Are You Willing To Be The Courier, Or Do You Want One? "},
};

// Rows must stay in key order, because the generator indexes with the typed key minus '1': '3'
// gives 2, the courier row.
constexpr Role kRoles[] = {
    {'1', ArtistHeader, false, kArtistQuestions, "artist.vlm"},
    {'2', ProgrammerHeader, true, kProgrammerQuestions, "prog.vlm"},
    {'3', CourierHeader, true, kCourierQuestions, "courier.vlm"},
    {'4', DistroHeader, true, kDistroQuestions, "distro.vlm"},
};

}  // namespace

std::span<const Role> Roles() {
    return kRoles;
}
