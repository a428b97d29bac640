// Reading and writing param.txt: classification, filters, limits, exact bytes, round trips
// and the STL placement rewrite.
#include "case/param_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"

namespace {

namespace fs = std::filesystem;

// Runs each test in its own project folder (with an input folder) as working directory.
class ParamFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               (std::string("rv_param_file_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "input");
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    static void writeInput(const std::string& text) {
        ASSERT_TRUE(rv::writeFileAtomic("input/param.txt", text));
    }
    static std::string readInput() { return rv::readFile("input/param.txt").value_or("<missing>"); }
    fs::path previous_, dir_;
};

struct ReadCase {
    const char* line;
    int number;  // -1: a heading row
    const char* name;
    const char* value;
};

TEST_F(ParamFileTest, ClassifiesAndFiltersLines) {
    const ReadCase cases[] = {
        {"017:latts 50 // end", 17, "latts", "50"},
        {"003:CMODE 1 // x", 0, "CMODE", "1"},
        {"cmode 1", 0, "cmode", "1"},  // bare catalogue name
        {"  Pr\t0.71   // tab", 76, "Pr", "0.71"},
        {"7:a:b 3", rv::kUnknownParameter, "a:b", "3"},  // name after the first colon
        {"033:uinB - // free", 33, "uinB", "-"},
        {"061:tempM * // feedback", 61, "tempM", "*"},
        {"009:nx 1,5", 9, "nx", "15"},
        {"009:nx 2.5m", 9, "nx", "2.5"},
        {"075:mu 1.5e-3kg/ms", 75, "mu", "1.5e-3"},
        {"009:nx", 9, "nx", "-1"},      // empty value
        {"009:nx abc", 9, "nx", "-1"},  // nothing left after the filter
        {"005: 3", rv::kUnknownParameter, "name", "3"},    // empty name
        {"012:foo 3 // unknown", rv::kUnknownParameter, "foo", "3"},
        {"----- heading -----", -1, "", ""},
        {"   indented heading", -1, "", ""},
        {"foo 3", -1, "", ""},  // not a catalogue name: heading text
        {"mu and rho", -1, "", ""},  // a catalogue name without a value
        {"Pr", -1, "", ""},
    };
    std::string text = "//====header====//\n\n   \n";
    for (const ReadCase& c : cases) text += std::string(c.line) + "\r\n";
    text += "#End of file";
    const auto rows = rv::parseParamText(text, false);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ReadCase& c = cases[i];
        SCOPED_TRACE(c.line);
        EXPECT_EQ(rows[i].rowPosition, int(i));
        if (c.number < 0) {
            EXPECT_EQ(rows[i].isHeading, 1);
            EXPECT_EQ(rows[i].description, c.line);  // kept byte for byte, without "\r"
            continue;
        }
        EXPECT_EQ(rows[i].isHeading, 0);
        EXPECT_EQ(rows[i].number, c.number);
        EXPECT_EQ(rows[i].name, c.name);
        EXPECT_EQ(rows[i].value, c.value);
        EXPECT_STREQ(rows[i].description.c_str(), rv::ParameterTable::description(c.number, false));
    }
    EXPECT_EQ(rows[13].description, "NA");
}

TEST_F(ParamFileTest, ByteOrderMarkIsSkipped) {
    for (const char* first : {"001:nx 12\n", "//==== header\n001:nx 12\n"}) {
        const auto rows = rv::parseParamText(std::string("\xEF\xBB\xBF") + first, false);
        ASSERT_EQ(rows.size(), 1u) << first;
        EXPECT_EQ(rows[0].isHeading, 0) << first;
        EXPECT_EQ(rows[0].number, 9) << first;
        EXPECT_EQ(rows[0].value, "12") << first;
    }
}

TEST_F(ParamFileTest, ChoiceRowsTakeTheIntegerPartOfTheirValue) {
    const auto rows = rv::parseParamText(
        "cmode 1.7\nparallel 9\nunitSTL -3\nibm -\nageFlag 1e0\n2:refMoment\n", true);
    // Out of range values are kept: case setup gives them their meaning (parallel 9: serial).
    const int expected[] = {1, 9, -3, 0, 1, -1};
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].isChoice, 1);
        EXPECT_EQ(rows[i].currentChoice, expected[i]) << rows[i].name;
    }
    EXPECT_EQ(rows[0].value, "1.7");  // the text itself is kept until the editor commits it
    EXPECT_STREQ(rows[0].description.c_str(), rv::ParameterTable::description(0, true));
}

TEST_F(ParamFileTest, AnyOrderAndDuplicatesKeepEveryRow) {
    writeInput("017:latts 50\n009:nx 20\nny 10\n009:nx 30\n");
    std::vector<rv::ParameterEntry> rows;
    ASSERT_EQ(rv::readParamFile(rows, false), 4);
    EXPECT_EQ(rows[0].name, "latts");
    EXPECT_EQ(rows[1].value, "20");
    EXPECT_EQ(rows[2].number, 10);
    EXPECT_EQ(rows[3].value, "30");
}

TEST_F(ParamFileTest, MissingFileLeavesRowsUntouched) {
    fs::remove_all("input");
    std::vector<rv::ParameterEntry> rows(3);
    rows[1].name = "kept";
    EXPECT_EQ(rv::readParamFile(rows, false), -1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].name, "kept");
}

TEST_F(ParamFileTest, AtMostOneHundredRows) {
    std::string text;
    for (int i = 0; i < 130; ++i)
        text += "// comment\n\n" + std::to_string(i) + ":nx " + std::to_string(i) + "\n";
    writeInput(text);
    std::vector<rv::ParameterEntry> rows;
    ASSERT_EQ(rv::readParamFile(rows, false), 100);
    EXPECT_EQ(rows.front().value, "0");
    EXPECT_EQ(rows.back().value, "99");
}

// A file this program wrote with 99 rows (the most the editor makes) reads back whole: the
// header box does not count against the limit.
TEST_F(ParamFileTest, FullListSurvivesWriteAndRead) {
    std::vector<rv::ParameterEntry> rows;
    for (int i = 0; i < 99; ++i)
        rows.push_back(rv::makeParameterRow("latts", std::to_string(i), false));
    ASSERT_TRUE(rv::writeParamFile(rows, false));
    std::vector<rv::ParameterEntry> back;
    ASSERT_EQ(rv::readParamFile(back, false), 99);
    EXPECT_EQ(back.back().value, "98");
}

TEST_F(ParamFileTest, RowFormat) {
    std::vector<rv::ParameterEntry> rows = {
        rv::makeHeadingRow("== Head =="),
        rv::makeParameterRow("nx", "60", false),
        rv::makeParameterRow("aVeryLongParameterNameIndeed", "123456789012345678901234", false),
        rv::makeParameterRow("cmode", "0.9", false),
        rv::makeHeadingRow("-"),
    };
    rows[3].currentChoice = 1;
    const std::string text = rv::formatParamText(rows, false, "TEST");
    EXPECT_NE(
        text.find("\n//   Rheovantic+ parameter file...             -- TEST --               //\n"),
        std::string::npos);
    const std::string body =
        "//==========================================================================//\n"
        "== Head ==\n"
        "002:nx                                     60  // Number of mesh points in x-direction. "
        "This number may be set independent from physical domain dimensions.\n"
        "003:aVeryLongParameterNameIndeed 123456789012345678901234  // NA\n"
        "004:cmode                                   1  // Simulation mode. [0] Fluid simulation "
        "mode (constant density and temperature, suitable for gas and liquid single-phase "
        "flows). [1] Thermo-fluid simulation mode (variable density and temperature, suitable "
        "for gas phase flows).\n"
        "-\n"
        "#End of file";
    ASSERT_GE(text.size(), body.size());
    EXPECT_EQ(text.substr(text.size() - body.size()), body);
    EXPECT_EQ(text.find("//=="), 0u);
}

TEST_F(ParamFileTest, WriteThenReadRoundTrip) {
    writeInput(
        "// my own comment\n----- Heads -----\n5:cmode 1\n6:nx 1,000\n7:uinB -\n"
        "   ++ second heading\n8:tempM *\n9:mystery 4\n10:lx 2.5E+01\n#End of file\n");
    std::vector<rv::ParameterEntry> rows;
    for (bool japanese : {false, true}) {
        ASSERT_EQ(rv::readParamFile(rows, japanese), 8);
        ASSERT_TRUE(rv::writeParamFile(rows, japanese));
        const std::string written = readInput();
        EXPECT_EQ(written.find("my own comment"), std::string::npos);
        EXPECT_EQ(written.substr(written.size() - 13), "\n#End of file");
        std::vector<rv::ParameterEntry> back;
        ASSERT_EQ(rv::readParamFile(back, japanese), 8);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(back[i].isHeading, rows[i].isHeading);
            EXPECT_EQ(back[i].name, rows[i].name);
            EXPECT_EQ(back[i].value, rows[i].value);
            EXPECT_EQ(back[i].number, rows[i].number);
            EXPECT_EQ(back[i].description, rows[i].description);
            EXPECT_EQ(back[i].currentChoice, rows[i].currentChoice);
        }
        EXPECT_EQ(back[0].description, "----- Heads -----");
        EXPECT_EQ(back[4].description, "   ++ second heading");
        EXPECT_EQ(back[2].value, "1000");
        EXPECT_EQ(back[6].description, "NA");
        // Writing what was read gives the same bytes again.
        ASSERT_TRUE(rv::writeParamFile(back, japanese));
        EXPECT_EQ(readInput(), written);
    }
}

// Bytes a row keeps are written back unchanged, so saving again never alters the list: NUL
// bytes in headings and names (a name cut at its NUL would become a known parameter), CRs
// inside a heading; CRs at a line's end belong to the line end (CR LF, CR CR LF) every time.
TEST_F(ParamFileTest, KeptBytesSurviveEverySave) {
    using namespace std::string_literals;
    const std::string text = "head\0ing\r\r\na\rb\n7:mu\0x 1.5\nnx 12\r\n"s;
    std::vector<rv::ParameterEntry> rows = rv::parseParamText(text, false);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].description, std::string("head\0ing", 8));
    EXPECT_EQ(rows[1].description, "a\rb");
    EXPECT_EQ(rows[2].name, std::string("mu\0x", 4));
    EXPECT_EQ(rows[2].number, rv::kUnknownParameter);
    for (int save = 0; save < 3; ++save) {
        const std::vector<rv::ParameterEntry> back =
            rv::parseParamText(rv::formatParamText(rows, false), false);
        ASSERT_EQ(back.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(back[i].description, rows[i].description) << save << " " << i;
            EXPECT_EQ(back[i].name, rows[i].name) << save << " " << i;
            EXPECT_EQ(back[i].number, rows[i].number) << save << " " << i;
            EXPECT_EQ(back[i].value, rows[i].value) << save << " " << i;
        }
        rows = back;
    }
}

TEST_F(ParamFileTest, ChoiceRowsAreWrittenAsTheirCurrentChoice) {
    std::vector<rv::ParameterEntry> rows = rv::parseParamText("cmode 0.6\nparallel 3\n", false);
    rows[1].currentChoice = 4;  // chosen on the screen
    ASSERT_TRUE(rv::writeParamFile(rows, false));
    const std::string text = readInput();
    EXPECT_NE(text.find("001:cmode                                   0  //"), std::string::npos);
    EXPECT_NE(text.find("002:parallel                                4  //"), std::string::npos);
    EXPECT_EQ(rows[1].value, "3");  // writing leaves the rows alone
    rv::commitChoiceValues(rows);
    EXPECT_EQ(rows[0].value, "0");
    EXPECT_EQ(rows[1].value, "4");
}

TEST_F(ParamFileTest, FailedWriteChangesNothing) {
    fs::remove_all("input");
    std::vector<rv::ParameterEntry> rows = rv::parseParamText("nx 5\n", false);
    EXPECT_FALSE(rv::writeParamFile(rows, false));
    EXPECT_FALSE(fs::exists("input"));
    EXPECT_FALSE(rv::writeNewProjectParamFile(0, false));
}

TEST_F(ParamFileTest, NewProjectFileMatchesGolden) {
    ASSERT_TRUE(rv::writeNewProjectParamFile(0, false));
    const auto golden = rv::readFile(RV_SOURCE_DIR "/tests/case/data/new_project_param.txt");
    ASSERT_TRUE(golden.has_value());
    EXPECT_EQ(readInput(), *golden);
    // Only the leftover temporary would be a second entry.
    EXPECT_EQ(rv::listDirectory("input"), std::vector<std::string>{"param.txt"});
}

TEST_F(ParamFileTest, NewProjectRowsInBothModes) {
    for (int cmode : {0, 1}) {
        const auto rows = rv::newProjectRows(cmode, true);
        ASSERT_EQ(rows.size(), 23u);
        EXPECT_EQ(rows[0].description.size(), 107u);
        EXPECT_EQ(rows[14].description.size(), 106u);
        EXPECT_EQ(rows[19].description.size(), 108u);
        EXPECT_EQ(rows[21].description.size(), 108u);
        EXPECT_EQ(rows[1].name, "cmode");
        EXPECT_EQ(rows[1].currentChoice, cmode);
        EXPECT_EQ(rows[15].value, "1.0000E+05");
        EXPECT_EQ(rows[20].value, "2.0000E-05");
        EXPECT_EQ(rows[17].value, "1.2000");
    }
}

TEST_F(ParamFileTest, StlPlacementUpdate) {
    std::vector<rv::ParameterEntry> rows =
        rv::parseParamText("--- h\nnx 10\nxoffstSTL 1\nunitSTL 0\nzRotSTL 5\nxoffstSTL 2\n", false);
    rv::CaseParameters cp;
    cp.xoffstSTL = 0.125;
    cp.yoffstSTL = 0;     // missing and at its value when absent: not added
    cp.zoffstSTL = -2.5;  // missing but moved: added so the placement is kept
    cp.zRotSTL = 90;
    cp.unitSTL = 2;
    ASSERT_TRUE(rv::updateStlPlacement(rows, cp, false));
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1].value, "10");
    EXPECT_EQ(rows[2].value, "1.250000e-01");
    EXPECT_EQ(rows[5].value, "1.250000e-01");
    EXPECT_EQ(rows[3].value, "2");
    EXPECT_EQ(rows[3].currentChoice, 2);
    EXPECT_EQ(rows[4].value, "9.000000e+01");
    EXPECT_EQ(rows[6].name, "zoffstSTL");
    EXPECT_EQ(rows[6].value, "-2.500000e+00");
    std::vector<rv::ParameterEntry> back;
    ASSERT_EQ(rv::readParamFile(back, false), 7);
    EXPECT_EQ(back[3].value, "2");
    EXPECT_EQ(back[6].value, "-2.500000e+00");

    // A write that fails leaves the rows as they were.
    fs::remove_all("input");
    cp.xoffstSTL = 7;
    EXPECT_FALSE(rv::updateStlPlacement(rows, cp, false));
    EXPECT_EQ(rows[2].value, "1.250000e-01");
}

}  // namespace

namespace {

// Misspelt names are ignored as the format says, but found with their line and the closest
// catalogue name.
TEST(UnknownParameterNames, FoundWithTheirLineAndTheClosestName) {
    const std::string text =
        "//==== header\n"            // 1
        "----- General\n"            // 2: a heading
        "003:cmode 0\n"              // 3
        "\n"                         // 4
        "021:muu 1.2E-03\n"          // 5: numbered, misspelt
        "lattss 8000\n"              // 6: unnumbered, read as a heading
        "mu and rho\n"               // 7: a heading
        "Case 2 of 5\n"              // 8: a heading with a number, no name near
        "007:NX 128\n"               // 9: letter case does not count
        "010:frobnicate 3\n"         // 10: numbered, nothing near
        "uinb 1\n"                   // 11: known
        "ulnB -\r\n"                 // 12: CR line end, '-' value
        "05:tmepW 300\n"             // 13: swapped letters
        "#End of file";
    const std::vector<rv::UnknownParameterName> found = rv::findUnknownParameterNames(text);
    struct Expected {
        int line;
        const char* name;
        const char* suggestion;
    };
    const Expected expected[] = {{5, "muu", "mu"},         {6, "lattss", "latts"},
                                 {10, "frobnicate", ""},   {12, "ulnB", "uinB"},
                                 {13, "tmepW", "tempW"}};
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t n = 0; n < found.size(); ++n) {
        EXPECT_EQ(found[n].line, expected[n].line) << n;
        EXPECT_EQ(found[n].name, expected[n].name) << n;
        EXPECT_EQ(found[n].suggestion, expected[n].suggestion) << n;
    }
    EXPECT_EQ(rv::unknownParameterWarning(found[0]),
              "unknown parameter 'muu' on line 5 \u2014 did you mean 'mu'?");
    EXPECT_EQ(rv::unknownParameterWarning(found[2]),
              "unknown parameter 'frobnicate' on line 10 is ignored");
    // The rows themselves are unchanged: the misspelt ones set nothing.
    const auto rows = rv::parseParamText(text, false);
    for (const auto& row : rows) EXPECT_NE(row.name, "mu");
}

TEST(UnknownParameterNames, ClosestNameNeedsAFewEditsAtMost) {
    struct Case {
        const char* name;
        const char* closest;
    };
    const Case cases[] = {
        {"muu", "mu"},   {"MU", "mu"},       {"presw", "presW"},   {"peeps", "peps"},
        {"nxx", "nx"},   {"cfll", "cfl"},    {"tempWal", "tempWall"},
        {"zzzz", ""},    {"x", ""},  {"ny1", "ny"},          {"completelyDifferentName", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(rv::closestParameterName(c.name), c.closest) << c.name;
    // A very long word is no slip of the keyboard.
    EXPECT_EQ(rv::closestParameterName(std::string(10000, 'm')), "");
}

}  // namespace

namespace {

// Values that are not numbers: what the program does with each is said, line by line.
TEST(UnreadableValues, EachIsNamedWithWhatTheProgramDoes) {
    const std::string text =
        "cfl abc\n"            // 1: kept as a heading
        "009:nx abc\n"         // 2: read as -1
        "024:peps .\n"         // 3: sets nothing
        "075:mu 1.5abc\n"      // 4: 1.5, no warning
        "uinB -\n"             // 5: free marker
        "tempB *\n"            // 6: feedback marker
        "muu abc\n"            // 7: not a known name: no value warning
        "----- General\n"      // 8
        "sts E\n";             // 9: unnumbered, kept characters but no number
    const std::vector<std::string> found = rv::findUnreadableValues(text);
    const std::vector<std::string> expected = {
        "line 1: 'cfl' is followed by 'abc', not a value; the line is kept as a heading and "
        "sets nothing",
        "line 2: the value 'abc' of 'nx' holds no number; it is read as -1",
        "line 3: the value '.' of 'peps' is not a number; the line sets nothing",
        "line 9: the value 'E' of 'sts' is not a number; the line sets nothing",
    };
    EXPECT_EQ(found, expected);
    // What the warnings say is what the rows hold.
    const auto rows = rv::parseParamText(text, false);
    EXPECT_EQ(rows[0].isHeading, 1);
    EXPECT_EQ(rows[1].value, "-1");
}

}  // namespace
