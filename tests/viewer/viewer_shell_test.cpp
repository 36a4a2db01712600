// The viewer's shell on a machine of the test's own: SAUCE records, the listing, the browser's
// keys and bar, the settings, start-up and the exit routine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/bgi/driver_image.h"
#include "tests/programs/program_run.h"
#include "tests/viewer/viewer_test_support.h"
#include "viewer/shell/browser.h"
#include "viewer/shell/driver_file.h"
#include "viewer/shell/fault_report.h"
#include "viewer/shell/file_list.h"
#include "viewer/shell/sauce.h"
#include "viewer/shell/screens.h"
#include "viewer/shell/status_bar.h"

namespace {

using vlmtest::ViewerMachine;

// A case's text as a test name: its letters and digits.
std::string TestName(const char* text) {
    std::string name;
    for (const char* p = text; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
}

// "F<n>.TXT", appended piece by piece (GCC 12 warns falsely about the joined form).
std::string NumberedName(int n) {
    std::string name = "F";
    name += std::to_string(n);
    name += ".TXT";
    return name;
}

// A SAUCE record of 128 bytes: the identifier, version "00", title (35) and author (20).
std::string SauceRecord(const std::string& title, const std::string& author) {
    std::string record = "SAUCE00";
    record += title.substr(0, 35) + std::string(35 - std::min<size_t>(title.size(), 35), ' ');
    record += author.substr(0, 20) + std::string(20 - std::min<size_t>(author.size(), 20), ' ');
    record.resize(128, '\0');
    return record;
}

std::string Art(size_t bytes) {
    return std::string(bytes, 'x');
}

// The list filled by hand, as a listing would leave it.
void ListByHand(ViewerMachine& run, const std::vector<std::string>& names) {
    run.state.fileListBlock = heap::Allocate(kFileListBytes);
    ClearFileList();
    for (size_t i = 0; i < names.size(); ++i)
        FileListEntry(static_cast<int>(i + 1)).name.Assign(names[i]);
    run.state.fileCount = static_cast<int16_t>(names.size());
}

struct SauceCase {
    const char* what;
    std::string file;  // "" : the file is not there
    std::string artist, description;
    friend void PrintTo(const SauceCase& c, std::ostream* out) { *out << c.what; }
};

class SauceTest : public testing::TestWithParam<SauceCase> {};

TEST_P(SauceTest, GivesTheArtistAndTitleOrThePlaceholders) {
    const SauceCase& c = GetParam();
    ViewerMachine run;
    ViewerScope scope(run.state);
    if (!c.file.empty()) run.dir().Write("ART.ANS", c.file);
    ListByHand(run, {"ART.ANS"});
    ReadDescriptions();
    EXPECT_EQ(FileListEntry(1).artist.view(), c.artist);
    EXPECT_EQ(FileListEntry(1).description.view(), c.description);
}

const std::string kTitle35 = "Thirty-five characters of art title";
const std::string kNoArtistText(kNoArtist), kNoDescriptionText(kNoDescription);

INSTANTIATE_TEST_SUITE_P(
    Records, SauceTest,
    testing::Values(
        SauceCase{"after the end-of-file mark",
                  Art(300) + "\x1A" + SauceRecord(kTitle35, "Fernwick"), "Fernwick          ",
                  kTitle35.substr(0, 34)},
        SauceCase{"a NUL instead of the mark",
                  Art(300) + std::string(1, '\0') + SauceRecord(kTitle35, "Fernwick"),
                  kNoArtistText, kNoDescriptionText},
        SauceCase{"plain text without a record", Art(200), kNoArtistText, kNoDescriptionText},
        SauceCase{"nothing but a record of 128 bytes", SauceRecord(kTitle35, "Fernwick"),
                  kNoArtistText, kNoDescriptionText},
        SauceCase{"the tag inside the searched length but not first",
                  Art(300) + "\x1A" + "xxSAUCE" + std::string(121, 'y'), std::string(18, 'y'),
                  std::string(34, 'y')},
        SauceCase{"a length byte of FFh over a record without the tag",
                  Art(300) + "\xFF" + std::string(128, 'z'), kNoArtistText, kNoDescriptionText},
        SauceCase{"a length byte of FFh over a record",
                  Art(300) + "\xFF" + SauceRecord("Title", "Dustmote"), "Dustmote          ",
                  "Title" + std::string(29, ' ')},
        SauceCase{"a file that has gone since the listing", "", kNoArtistText, kNoDescriptionText}),
    [](const auto& info) { return TestName(info.param.what); });

TEST(Sauce, FieldBytesAreCopiedAsTheyStandNulsAndControlsIncluded) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    std::string record = SauceRecord("", "");
    record.replace(7, 4, std::string("a\0\a\r", 4));
    record.replace(42, 3, "\n\b!");
    run.dir().Write("ART.ANS", Art(130) + "\x1A" + record);
    ListByHand(run, {"ART.ANS", "TEMP.$$$", ""});
    run.state.fileCount = 3;
    ReadDescriptions();
    EXPECT_EQ(FileListEntry(1).description.view().substr(0, 4), std::string("a\0\a\r", 4));
    EXPECT_EQ(FileListEntry(1).artist.view().substr(0, 3), "\n\b!");
    // The listing's own name and an empty row are left empty.
    for (int n : {2, 3}) {
        EXPECT_TRUE(FileListEntry(n).artist.empty());
        EXPECT_TRUE(FileListEntry(n).description.empty());
    }
}

TEST(Sauce, TheTagIsSearchedWithinTheLengthOnly) {
    SauceBuffer buffer;
    const std::string text = "abSAUCE";
    std::copy(text.begin(), text.end(), buffer.bytes + 1);
    buffer.bytes[0] = 7;
    EXPECT_TRUE(HasSauceTag(buffer));
    buffer.bytes[0] = 6;
    EXPECT_FALSE(HasSauceTag(buffer));
    buffer.bytes[0] = 0;
    EXPECT_FALSE(HasSauceTag(buffer));
}

// ---- the listing

struct ListingCase {
    const char* what;
    std::string listing;
    std::vector<std::string> names;  // elements 1.. as read
    int count;
    friend void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.what; }
};

class ListingTest : public testing::TestWithParam<ListingCase> {};

TEST_P(ListingTest, ReadsTheInterpretersLinesIntoTheList) {
    const ListingCase& c = GetParam();
    ViewerMachine run;
    ViewerScope scope(run.state);
    run.dir().Write("listing.src", c.listing);
    ListByHand(run, {"OLD1.TXT", "OLD2.TXT", "OLD3.TXT", "OLD4.TXT"});
    EXPECT_EQ(ReadFileList("*.*"), c.count);
    for (int n = 1; n <= 4; ++n) {
        const std::string want = n <= static_cast<int>(c.names.size()) ? c.names[n - 1] : "";
        EXPECT_EQ(FileListEntry(n).name.view(), want) << "element " << n;
    }
    EXPECT_FALSE(run.dir().Exists("temp.$$$"));
}

INSTANTIATE_TEST_SUITE_P(
    Listings, ListingTest,
    testing::Values(ListingCase{"Empty", "", {}, 0},
                    ListingCase{"TwoNames", "A.ANS\r\nB.TXT\r\n", {"A.ANS", "B.TXT"}, 2},
                    ListingCase{
                        "AnEmptyLineCounts", "A.ANS\r\n\r\nB.TXT\r\n", {"A.ANS", "", "B.TXT"}, 3},
                    ListingCase{"TwelveCharactersKept", "ABCDEFGH.ANSXYZ\r\n", {"ABCDEFGH.ANS"}, 1},
                    ListingCase{"CtrlZEndsTheFile",
                                "A.ANS\r\n\x1A"
                                "B.TXT\r\n",
                                {"A.ANS"},
                                1},
                    ListingCase{"NoLastLineEnd", "A.ANS\r\nB.TXT", {"A.ANS", "B.TXT"}, 2}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Listing, RunsDirThroughComspecWithTheMask) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    run.dir().Write("listing.src", "");
    ListByHand(run, {});
    ReadFileList("*.ANS");
    EXPECT_EQ(run.dir().Read("stub.args"), "/C\nDIR\n/B\n/A:-D-S-H\n*.ANS\n>temp.$$$\n");
    ReadFileList("");
    EXPECT_EQ(run.dir().Read("stub.args"), "/C\nDIR\n/B\n/A:-D-S-H\n>temp.$$$\n");
}

TEST(Listing, NeverMoreThan255Names) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    std::string listing;
    for (int i = 1; i <= 300; ++i) (listing += NumberedName(i)) += "\r\n";
    run.dir().Write("listing.src", listing);
    ListByHand(run, {});
    EXPECT_EQ(ReadFileList("*.*"), 255);
    EXPECT_EQ(FileListEntry(255).name.view(), "F255.TXT");
}

TEST(Listing, AMaskThatFailsTheCheckListsNothingAndRunsNothing) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    run.dir().Write("listing.src", "A.ANS\r\n");
    ListByHand(run, {"OLD.TXT"});
    for (const char* mask : {"*.* /S", "*.*>x", "a|b", "a&b", "%PATH%", "\"*\"", "*.*\r"}) {
        EXPECT_EQ(ReadFileList(mask), 0) << mask;
        EXPECT_TRUE(FileListEntry(1).name.empty());
    }
    EXPECT_FALSE(run.dir().Exists("stub.args"));
    for (const char* mask : {"*.*", "", "C:\\ART\\A?_-$~!#.*", "..\\*.ANS"})
        EXPECT_TRUE(MaskIsSafe(mask)) << mask;
}

TEST(Listing, AMissingInterpreterEndsTheRunBeforeAnOldListingIsTouched) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    run.pc().dos.environment.erase("COMSPEC");
    run.dir().Write("temp.$$$", "OLD\r\n");
    ListByHand(run, {});
    try {
        ReadFileList("*.*");
        FAIL() << "no error";
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.code(), 2);
    }
    EXPECT_EQ(run.dir().Read("temp.$$$"), "OLD\r\n");
}

TEST(Listing, AnInterpreterThatWritesNothingIsError2) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    ListByHand(run, {});
    try {
        ReadFileList("*.*");
        FAIL() << "no error";
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.code(), 2);
    }
}

// ---- the browser's bar

struct BarCase {
    int count;
    std::string keys;  // U and D
    int listTop, barRow;
    friend void PrintTo(const BarCase& c, std::ostream* out) {
        *out << c.count << " files, keys " << c.keys;
    }
};

class BarTest : public testing::TestWithParam<BarCase> {};

TEST_P(BarTest, MovesAndScrollsWithoutWrapping) {
    const BarCase& c = GetParam();
    ViewerMachine run;
    ViewerScope scope(run.state);
    std::vector<std::string> names;
    for (int i = 1; i <= c.count; ++i) names.push_back(NumberedName(i));
    ListByHand(run, names);
    BrowserPosition position;
    for (char k : c.keys) ApplyBrowserKey(k == 'U' ? 0x48 : 0x50, position);
    EXPECT_EQ(position.listTop, c.listTop);
    EXPECT_EQ(position.barRow, c.barRow);
    // The bar is on the selected name and only on its characters.
    const int row = 18 + position.barRow;
    const std::string selected = c.count ? names[position.listTop + position.barRow - 2] : "";
    for (int column = 2; column < 14; ++column)
        EXPECT_EQ(run.Attr(column, row),
                  column - 2 < static_cast<int>(selected.size()) ? 0x1F : 0x0F);
    EXPECT_EQ(run.Field(2, 19, 12).substr(0, c.count ? 2 : 0),
              c.count ? "F" + std::to_string(c.listTop).substr(0, 1) : "");
}

INSTANTIATE_TEST_SUITE_P(
    Counts, BarTest,
    testing::Values(BarCase{0, "D", 1, 1}, BarCase{0, "U", 1, 1}, BarCase{0, "DDDUUU", 1, 1},
                    BarCase{3, "DD", 1, 3}, BarCase{3, "DDDDD", 1, 3}, BarCase{3, "U", 1, 1},
                    BarCase{3, "DDU", 1, 2}, BarCase{10, "DDDD", 1, 5}, BarCase{10, "DDDDD", 2, 5},
                    BarCase{10, "DDDDDDDDD", 6, 5}, BarCase{10, std::string(20, 'D'), 6, 5},
                    BarCase{10, std::string(20, 'D') + "UUUU", 6, 1},
                    BarCase{10, std::string(20, 'D') + std::string(9, 'U'), 1, 1},
                    BarCase{255, std::string(300, 'D'), 251, 5},
                    BarCase{255, std::string(300, 'D') + std::string(300, 'U'), 1, 1}));

TEST(Browser, ANameOfTwelveCharactersFillsItsFieldAndTheBarIsAsWide) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    ListByHand(run, {"ABCDEFGH.ANS", "B.TXT"});
    BrowserPosition position;
    DrawList(position);
    EXPECT_EQ(run.Field(2, 19, 12), "ABCDEFGH.ANS");
    EXPECT_EQ(run.Attr(13, 19), 0x1F);
    EXPECT_NE(run.Attr(14, 19), 0x1F);
}

TEST(Browser, ListFieldsAreClearedToTheirWidthsAndTheArtistReachesColumn35) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    ListByHand(run, {"A.ANS"});
    FileListEntry(1).artist.Assign("Fernwick");
    FileListEntry(1).description.Assign(std::string(34, 'd'));
    DrawBrowserScreen();
    ASSERT_NE(run.Row(19)[34], ' ');  // the art's separator
    DrawList(BrowserPosition{});
    // The separator in column 15 stays; the one in 35 goes under the artist's blanks.
    EXPECT_EQ(run.Row(19).substr(0, 72),
              " A.ANS        \xB1 Fernwick            " + std::string(34, 'd') + "  ");
    for (int row = 20; row <= 23; ++row) {
        const std::string want =
            row == 21 ? std::string(71, ' ') : std::string(13, ' ') + "\xB1" + std::string(57, ' ');
        EXPECT_EQ(run.Field(2, row, 71), want) << row;
    }
}

// ---- opening a file

// A picture of two pixels in each format the frames take, drawn at the centre of the 320x200
// screen: colours 7 and 200 in the PCX, 1 and 2 in the GIF.
std::string TwoPixelPcx() {
    std::string header(128, '\0');
    header[0] = 10;  // manufacturer
    header[1] = 5;   // version
    header[2] = 1;   // run-length encoded
    header[3] = 8;   // bits a pixel
    header[8] = 1;   // xMax: two columns, one row
    header[65] = 1;  // planes
    header[66] = 2;  // bytes a line
    // 200 is above BFh, so it goes as a run of one.
    return header + "\x07\xC1\xC8" + "\x0C" + std::string(768, '\x15');
}

std::string TwoPixelGif() {
    std::string gif = "GIF87a";
    gif += std::string("\x02\x00\x01\x00", 4);  // the screen: 2x1
    gif += std::string("\x81\x00\x00", 3);      // a global table of 4 colours
    gif += std::string(12, '\x30');
    gif += std::string("\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00", 10);
    // 3-bit codes from the lowest bit up: clear (4), colours 1 and 2, end (5); one sub-block.
    gif += std::string("\x02\x02\x8C\x0A\x00\x3B", 6);
    return gif;
}

// Where an opened file went: the music (the player's calls), a picture frame (what the screen
// shows when the frame waits for its key), or nowhere.
enum class Opened { Music, Picture, Nowhere };

struct OpenCase {
    const char* name;
    std::string bytes;  // "" : the file is not there
    Opened opened;
    uint8_t left = 0, right = 0;  // a picture's two pixels
    friend void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }
};

class OpenTest : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenTest, ChoosesTheViewerByTheExtensionAsWritten) {
    const OpenCase& c = GetParam();
    ViewerMachine run;
    ViewerScope scope(run.state);
    RecordStartMode();
    run.state.startDirectory = dos::CurrentDirectory();
    WriteDriverFile();
    // A few looks before the key: the GIF frame's flushes look too, and drop what they find; the
    // second key stays untyped, so the frame's last flush does not end the run.
    auto& watcher = vlmtest::PromptWatcher::On(run.pc(), {{' ', 0x39}, {' ', 0x39}}, 5);
    if (!c.bytes.empty()) run.dir().Write(c.name, c.bytes);
    run.pc().speaker.Tone(440);
    OpenByExtension(c.name);
    switch (c.opened) {
    case Opened::Music:
        // The real player: the file is no module, so it says so and the tune is tried again.
        ASSERT_EQ(run.musicCalls.size(), 4u);
        EXPECT_EQ(run.musicCalls[1], "StartModule " + std::string(c.name) + " 0 4 -> 1");
        ASSERT_FALSE(watcher.looks.empty());
        for (const auto& look : watcher.looks) EXPECT_EQ(look.mode, platform::vmode::kText80x25);
        break;
    case Opened::Picture: {
        EXPECT_TRUE(run.musicCalls.empty());
        ASSERT_FALSE(watcher.looks.empty());
        const auto& look = watcher.looks.back();
        ASSERT_EQ(look.mode, platform::vmode::kVga320x200);
        const size_t centre = 99 * 320 + 159;
        EXPECT_EQ(look.pixels.at(centre), c.left);
        EXPECT_EQ(look.pixels.at(centre + 1), c.right);
        break;
    }
    case Opened::Nowhere:
        EXPECT_TRUE(run.musicCalls.empty());
        EXPECT_TRUE(watcher.looks.empty());
        EXPECT_EQ(run.pc().video.info.mode, platform::vmode::kText80x25);
        break;
    }
    if (!c.bytes.empty()) {
        EXPECT_EQ(run.pc().speaker.hertz(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, OpenTest,
    testing::Values(OpenCase{"SONG.MOD", "x", Opened::Music},
                    OpenCase{"PIC.PCX", TwoPixelPcx(), Opened::Picture, 7, 200},
                    OpenCase{"PIC.GIF", TwoPixelGif(), Opened::Picture, 1, 2},
                    OpenCase{"SONG.MODX", "x", Opened::Music},
                    OpenCase{"MISSING.GIF", "", Opened::Nowhere}),
    [](const auto& info) { return TestName(info.param.name); });

// Any other extension, and one in lower case, is shown as text: the file is on the screen when
// the prompt waits for its key.
TEST(Browser, AnyOtherExtensionIsShownAsText) {
    for (const std::string name : {"ART.ANS", "README", "song.mod"}) {
        ViewerMachine run;
        ViewerScope scope(run.state);
        auto& watcher = vlmtest::PromptWatcher::On(run.pc(), {{' ', 0x39}}, 2);
        run.dir().Write(name, "shown: " + name);
        run.pc().speaker.Tone(440);
        OpenByExtension(name);
        ASSERT_FALSE(watcher.looks.empty()) << name;
        EXPECT_EQ(watcher.looks[0].Row(1).substr(0, 7 + name.size()), "shown: " + name);
        // No picture frame and no player: the text screen throughout, and no music.
        for (const auto& look : watcher.looks)
            EXPECT_EQ(look.mode, platform::vmode::kText80x25) << name;
        EXPECT_TRUE(run.musicCalls.empty()) << name;
        EXPECT_EQ(run.pc().speaker.hertz(), 0u) << name;
    }
}

// ---- whole runs

TEST(ViewerRun, StartsTheTuneListsAndEndsOnTheExitScreen) {
    ViewerMachine run("Esc");
    run.dir().Write("listing.src", "A.ANS\r\n");
    run.dir().Write("A.ANS", "hello");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.musicCalls,
              (std::vector<std::string>{"StartModule vlm-view.dat 0 4 -> 1", "StopModule"}));
    EXPECT_EQ(bios::GetMode(), 3);
    EXPECT_EQ(run.Field(14, 6, 22), "vlm view - version 2.0");
    EXPECT_EQ(run.Field(51, 3, 27), "coded by Quillbarrow  [vlm]");
    EXPECT_EQ(run.Field(51, 4, 27), "art by  Marrowfenlake [vlm]");
    for (int column : {14, 35}) EXPECT_EQ(run.Attr(column, 6), 0x08);
    for (int row = 9; row <= 25; ++row) {
        EXPECT_EQ(run.Row(row), std::string(80, ' '));
        EXPECT_EQ(run.Attr(40, row), 0x0F);
    }
    uint8_t cursorRow = 0, cursorColumn = 0;
    bios::GetCursorPosition(cursorRow, cursorColumn);
    EXPECT_EQ(cursorRow, 9);
    EXPECT_EQ(cursorColumn, 0);
    EXPECT_FALSE(run.dir().Exists("svga256.bgi"));
    EXPECT_FALSE(run.dir().Exists("temp.$$$"));
    EXPECT_EQ(run.pc().heap.ceiling(), kViewerHeapBytes);
    EXPECT_EQ(run.pc().heap.used(), 0u);
}

TEST(ViewerRun, ASoundCardIsAnnouncedForEightHundredMsAndGivesDevice7) {
    int64_t elapsed[2] = {};
    for (const bool card : {false, true}) {
        ViewerMachine run("Esc", card);
        run.dir().Write("listing.src", "");
        const int64_t start = run.pc().clock.Now();
        EXPECT_EQ(run.Run(), 0);
        elapsed[card] = run.pc().clock.Now() - start;
        EXPECT_EQ(run.state.soundDevice, card ? 7 : 0);
        EXPECT_EQ(run.musicCalls.front(),
                  card ? "StartModule vlm-view.dat 7 4 -> 1" : "StartModule vlm-view.dat 0 4 -> 1");
    }
    // The same run but for the message's pause; the fade at the end starts on a retrace, so
    // the two runs may differ by less than one retrace besides.
    EXPECT_NEAR(elapsed[1] - elapsed[0], 800'000, 1'000'000 / 70);
}

TEST(ViewerRun, TheDriverFileIsThereWhileTheViewerRunsAndPassesItsCheck) {
    ViewerMachine run("Enter dump:shown.txt Space Esc");
    run.dir().Write("listing.src", "SVGA256.BGI\r\n");
    EXPECT_EQ(run.Run(), 0);
    // Enter opened the driver file as text: it was there, in the start folder.
    const std::vector<std::string> shown = vlmtest::DumpRows(run.dir().Read("shown.txt"));
    ASSERT_EQ(shown.size(), 25u);
    EXPECT_NE(shown[23].find(".. press any key .."), std::string::npos);
    // The signature up to its Ctrl-Z.
    EXPECT_EQ(shown[0], "VLMBGI" + std::string(74, ' '));
    const bgi::DriverImage& image = bgi::Svga256Driver();
    EXPECT_EQ(bgi::CheckDriverImage(image), bgi::DriverCheck::Ok);
    bgi::DriverImage broken = image;
    broken[4000] ^= 1;
    EXPECT_EQ(bgi::CheckDriverImage(broken), bgi::DriverCheck::BadChecksum);
    EXPECT_EQ(bgi::CheckDriverImage(std::span(image).first(8955)), bgi::DriverCheck::WrongSize);
}

TEST(ViewerRun, AUserBreakAtTheBrowserGivesTheSirenAndTheReport) {
    ViewerMachine run("CtrlBreak");
    run.dir().Write("listing.src", "A.ANS\r\n");
    EXPECT_EQ(run.Run(), 255);
    const auto& changes = run.pc().speaker.changes();
    ASSERT_GE(changes.size(), 502u);
    const size_t first = changes.size() - 502;
    for (uint32_t i = 0; i <= 500; ++i) EXPECT_EQ(changes[first + i].hertz, 500 + i);
    EXPECT_EQ(changes.back().hertz, 0u);
    EXPECT_EQ(changes[first + 500].when - changes[first].when, 500'000);
    EXPECT_EQ(run.Row(1), std::string(kFaultHeading) + "255" + std::string(80 - 44, ' '));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run.Row(2 + i).substr(0, 53), kFaultLines[i]);
    EXPECT_EQ(run.Row(5), std::string(80, ' '));
    uint8_t cursorRow = 0, cursorColumn = 0;
    bios::GetCursorPosition(cursorRow, cursorColumn);
    EXPECT_EQ(cursorRow, 5);
    EXPECT_EQ(run.musicCalls.back(), "StopModule");
    EXPECT_FALSE(run.dir().Exists("svga256.bgi"));
}

TEST(ViewerRun, AMissingComspecEndsInTheReportWithError2) {
    ViewerMachine run("Esc");
    run.pc().dos.environment.erase("COMSPEC");
    EXPECT_EQ(run.Run(), 2);
    EXPECT_EQ(run.Row(1).substr(0, 42), std::string(kFaultHeading) + "2");
    EXPECT_FALSE(run.dir().Exists("svga256.bgi"));
}

TEST(ViewerRun, TheScriptUsedUpLeavesNothingBehind) {
    ViewerMachine run("");
    run.dir().Write("listing.src", "A.ANS\r\n");
    EXPECT_EQ(run.Run(), 124);
    EXPECT_FALSE(run.dir().Exists("svga256.bgi"));
    EXPECT_FALSE(run.dir().Exists("temp.$$$"));
}

TEST(DriverFile, OneAlreadyGoneAtTheEndCountsAsDeleted) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    run.state.startDirectory = dos::CurrentDirectory();
    WriteDriverFile();
    EXPECT_EQ(run.dir().Read("svga256.bgi").size(), bgi::kDriverFileBytes);
    // Taken away behind the viewer's back, as a second viewer in the same folder would.
    std::filesystem::remove(run.dir().Path("svga256.bgi"));
    EXPECT_NO_THROW(DeleteDriverFile());
    EXPECT_TRUE(DriverFilePath().empty());
}

TEST(ViewerRun, OneKeyWaitingAfterAViewerIsDropped) {
    // Enter and three P typed ahead: Enter opens A, whose prompt drops the first P and stops at
    // the second, which the browser drops; the third moves the bar to B, which Enter opens.
    ViewerMachine run("Enter dump:shown.txt Space Esc");
    run.dir().Write("listing.src", "A.ANS\r\nB.ANS\r\nC.ANS\r\n");
    for (const std::string name : {"A", "B", "C"}) run.dir().Write(name + ".ANS", "file " + name);
    run.pc().keyboard.Push({0x0D, 0x1C});
    for (int i = 0; i < 3; ++i) run.pc().keyboard.Push({'P', 0x19});
    EXPECT_EQ(run.Run(), 0);
    const std::vector<std::string> shown = vlmtest::DumpRows(run.dir().Read("shown.txt"));
    ASSERT_EQ(shown.size(), 25u);
    EXPECT_EQ(shown[0].substr(0, 6), "file B");
}

// ---- the exit routine itself

TEST(FaultReport, WritesNothingForANormalEnd) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    run.state.startDirectory = dos::CurrentDirectory();
    const std::string before = run.Row(1);
    FaultReport(0);
    EXPECT_EQ(run.Row(1), before);
    EXPECT_TRUE(run.pc().speaker.changes().empty());
}

TEST(FaultReport, AStartDirectoryThatCannotBeEnteredEndsTheReportAtOnce) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    run.state.startDirectory = "C:\\NO\\SUCH\\FOLDER";
    FaultReport(5);
    EXPECT_TRUE(run.pc().speaker.changes().empty());
    EXPECT_EQ(run.Row(1).find("VLM View"), std::string::npos);
}

}  // namespace

namespace {

// ---- the settings

class SettingsTest : public testing::Test {
  protected:
    explicit SettingsTest(const std::string& keys = "") : run(keys), scope(run.state) {}
    void SetUp() override {
        run.dir().Write("listing.src", "A.ANS\r\n");
        ListByHand(run, {"A.ANS"});
        run.state.startDirectory = run.state.browsePath = dos::CurrentDirectory();
        run.state.fileMask = "*.*";
        DrawBrowserScreen();
    }
    ViewerMachine run;
    ViewerScope scope;
    BrowserPosition position;
};

TEST_F(SettingsTest, F2StepsTheSpeedThroughTenValuesAndF3SwitchesTheTextMode) {
    std::string seen;
    for (int i = 0; i < 10; ++i) {
        ApplyBrowserKey(0x3C, position);
        seen += run.Field(45, 25, 1);
    }
    EXPECT_EQ(seen, "1234567890");
    EXPECT_EQ(run.state.displaySpeed, 0);
    EXPECT_EQ(run.Attr(45, 25), 0x78);
    for (const char* shown : {"VG16", "TEXT", "VG16"}) {
        ApplyBrowserKey(0x3D, position);
        EXPECT_EQ(run.Field(23, 25, 4), shown);
    }
    EXPECT_TRUE(run.state.vg16Mode);
}

TEST_F(SettingsTest, LongSettingsAreShownClippedToTheirFields) {
    run.state.fileMask = std::string(30, 'M');
    run.state.browsePath = "C:\\" + std::string(40, 'P');
    const std::string below = run.Row(18);
    ShowStatus();
    EXPECT_EQ(run.Field(60, 25, 21), std::string(20, 'M') + "\xB3");
    EXPECT_EQ(run.Field(58, 17, 23), ("C:\\" + std::string(40, 'P')).substr(0, 23));
    EXPECT_EQ(run.Row(18), below);
    EXPECT_EQ(run.Attr(58, 17), 0x03);
}

struct PathCase {
    const char* what;
    std::string typed;
    std::string after;  // under the start folder; "=" : where it was
    friend void PrintTo(const PathCase& c, std::ostream* out) { *out << c.what; }
};

class EditPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(EditPathTest, ChangesToTheTypedPathAndShowsItInFullOrChangesNothing) {
    const PathCase& c = GetParam();
    ViewerMachine run("\"" + c.typed + "\" Enter");
    ViewerScope scope(run.state);
    std::filesystem::create_directories(run.dir().Path("ART/NEW"));
    for (const char* folder : {"", "ART/", "ART/NEW/"})
        run.dir().Write(std::string(folder) + "listing.src", "");
    const std::string start = dos::CurrentDirectory();
    ListByHand(run, {});
    run.state.startDirectory = run.state.browsePath = start + "\\ART";
    ASSERT_EQ(dos::ChangeDirectory(run.state.browsePath), platform::IoError::None);
    run.state.fileMask = "*.*";
    BrowserPosition position;
    ApplyBrowserKey(0x3E, position);
    const std::string want = c.after == "="    ? start + "\\ART"
                             : c.after.empty() ? start
                                               : start + "\\" + c.after;
    EXPECT_EQ(run.state.browsePath, want);
    EXPECT_EQ(dos::CurrentDirectory(), want);
    const std::string shown = want.substr(0, 23);
    EXPECT_EQ(run.Field(58, 17, static_cast<int>(shown.size())), shown);
}

INSTANTIATE_TEST_SUITE_P(Paths, EditPathTest,
                         testing::Values(PathCase{"ASubdirectory", "NEW", "ART\\NEW"},
                                         PathCase{"TheParent", "..", ""},
                                         PathCase{"AMissingPath", "NOPE", "="},
                                         PathCase{"TheDriveAlone", "C:", "="},
                                         PathCase{"AnotherDrive", "D:", "="},
                                         PathCase{"AnotherDrivesPath", "D:\\ART", "="},
                                         PathCase{"NothingTyped", "", "="}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(EditMask, TheTypedMaskGivesANewListingFromTheTop) {
    ViewerMachine run("\"*.ANS\" Enter");
    ViewerScope scope(run.state);
    run.dir().Write("listing.src", "A.ANS\r\nB.ANS\r\n");
    ListByHand(run, {"X.TXT", "Y.TXT"});
    run.state.startDirectory = run.state.browsePath = dos::CurrentDirectory();
    run.state.fileMask = "*.*";
    BrowserPosition position{1, 2};
    ApplyBrowserKey(0x3B, position);
    EXPECT_EQ(run.state.fileMask, "*.ANS");
    EXPECT_EQ(run.dir().Read("stub.args"), "/C\nDIR\n/B\n/A:-D-S-H\n*.ANS\n>temp.$$$\n");
    EXPECT_EQ(run.state.fileCount, 2);
    EXPECT_EQ(position.listTop, 1);
    EXPECT_EQ(position.barRow, 1);
    EXPECT_EQ(run.Field(2, 19, 5), "A.ANS");
    EXPECT_EQ(run.Field(60, 25, 5), "*.ANS");
}

// The characters twin the extended keys: the same value acts alike, whichever way it came. Both
// open the second file in VG16 at speed 2, as the plain keys of the third run do; the first file
// (the last run) looks different.
TEST(ViewerRun, TheCharacterTwinsActLikeTheirKeys) {
    std::vector<int> speeds;
    std::vector<std::string> snaps;
    for (const std::string keys : {"F2 F2 F3 Down Down Up Enter snap:shown.png Space Esc",
                                   "< < = P P H Enter snap:shown.png Space Esc",
                                   "F2 F2 F3 Down Enter snap:shown.png Space Esc",
                                   "F2 F2 F3 Enter snap:shown.png Space Esc"}) {
        ViewerMachine run(keys);
        run.dir().Write("listing.src", "A.ANS\r\nB.ANS\r\nC.ANS\r\n");
        for (const std::string name : {"A", "B", "C"}) run.dir().Write(name + ".ANS", name);
        EXPECT_EQ(run.Run(), 0) << keys;
        EXPECT_TRUE(run.state.vg16Mode) << keys;
        speeds.push_back(run.state.displaySpeed);
        snaps.push_back(run.dir().Read("shown.png"));
    }
    EXPECT_EQ(speeds, (std::vector<int>{2, 2, 2, 2}));
    // The same file in the same mode: the same picture.
    ASSERT_FALSE(snaps[2].empty());
    EXPECT_EQ(snaps[0], snaps[2]);
    EXPECT_EQ(snaps[1], snaps[2]);
    EXPECT_NE(snaps[3], snaps[2]);
}

}  // namespace

namespace {

// ---- with the pack's own interpreter

TEST(ViewerWithCommand, ListsHostNamesAsAliasesWithTheirRecordsAndOpensThemByAlias) {
    ViewerMachine run("Down Enter dump:shown.txt Space Esc", false, vlmtest::Interpreter::Pack);
    ASSERT_TRUE(run.pc().dos.environment.count("COMSPEC")) << "no command beside the tests";
    run.dir().Write("Long Mixed Name.ans",
                    Art(200) + "\x1A" + SauceRecord("Harbour at dusk", "Brambleshade"));
    run.dir().Write("b.txt", "plain");
    std::filesystem::create_directory(run.dir().Path("SUBDIR"));
    run.dir().Write(".hidden", "x");
    EXPECT_EQ(run.Run(), 0);
    // DOS order: B.TXT, LONGMI~1.ANS, SVGA256.BGI, TEMP.$$$; the second is opened by its alias,
    // and shows its art without the record.
    const std::vector<std::string> shown = vlmtest::DumpRows(run.dir().Read("shown.txt"));
    ASSERT_EQ(shown.size(), 25u);
    EXPECT_EQ(shown[0], std::string(80, 'x'));
    EXPECT_EQ(shown[2], std::string(40, 'x') + std::string(40, ' '));
}

TEST(ViewerWithCommand, TheFirstListingShowsTheFolderWithArtistsAndTitles) {
    ViewerMachine run("Esc", false, vlmtest::Interpreter::Pack);
    run.dir().Write("Long Mixed Name.ans",
                    Art(200) + "\x1A" + SauceRecord("Harbour at dusk", "Brambleshade"));
    run.dir().Write("b.txt", "plain");
    ViewerScope scope(run.state);
    run.state.startDirectory = run.state.browsePath = dos::CurrentDirectory();
    run.state.fileListBlock = heap::Allocate(kFileListBytes);
    WriteDriverFile();
    run.state.fileCount = ReadFileList("*.*");
    ReadDescriptions();
    DrawBrowserScreen();
    DrawList(BrowserPosition{});
    struct Shown {
        int row;
        std::string name, artist, description;
    };
    // DOS order; the listing lists itself, as DOS's did, and its row stays without a record.
    const Shown want[] = {{19, "B.TXT", "err... ??", "No Description ..."},
                          {20, "LONGMI~1.ANS", "Brambleshade", "Harbour at dusk"},
                          {21, "SVGA256.BGI", "err... ??", "No Description ..."},
                          {22, "TEMP.$$$", "", ""}};
    auto padded = [](std::string text, size_t width) {
        text.resize(width, ' ');
        return text;
    };
    for (const Shown& shown : want) {
        EXPECT_EQ(run.Field(2, shown.row, 12), padded(shown.name, 12));
        EXPECT_EQ(run.Field(17, shown.row, 19), padded(shown.artist, 19));
        EXPECT_EQ(run.Field(37, shown.row, 34), padded(shown.description, 34));
    }
    EXPECT_EQ(run.state.fileCount, 4);
    EXPECT_FALSE(run.dir().Exists("temp.$$$"));
    DeleteDriverFile();
}

}  // namespace
