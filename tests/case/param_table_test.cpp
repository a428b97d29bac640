// Catalogue contents and the applicability rules of the parameter list.
#include "case/param_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "case/case_parameters.h"
#include "case/case_setup.h"
#include "case/param_file.h"

namespace {

using rv::ParameterTable;

// Position and number must agree because the rest of the program can then use either as an index.
// The names are compared in lower case since find() ignores case: two entries differing only in
// case could not be told apart by a lookup.
TEST(ParameterTableTest, CatalogueIsNumberedByPositionWithUniqueNames) {
    std::set<std::string> lowerNames;
    for (int n = 0; n < rv::kNumParameters; ++n) {
        const rv::ParameterInfo& p = ParameterTable::info(n);
        EXPECT_EQ(p.number, n);
        std::string lower = p.name;
        // std::tolower is undefined for negative arguments, and plain char may be signed, hence
        // the cast before the call.
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // insert().second is false when the lowered name is already in the set, so a duplicate
        // fails here and is printed by name.
        EXPECT_TRUE(lowerNames.insert(lower).second) << p.name;
        EXPECT_EQ(ParameterTable::find(p.name), n);
    }
    // Mixed-case spellings must still resolve. The fixed positions 0, 76 and 92 also fail if an
    // entry is inserted or moved ahead of them. "cmodex" shows that a known name followed by more
    // characters is no match, and an empty name gives kUnknownParameter too.
    EXPECT_EQ(ParameterTable::find("CMODE"), 0);
    EXPECT_EQ(ParameterTable::find("pR"), 76);
    EXPECT_EQ(ParameterTable::find("AGEFLAG"), 92);
    EXPECT_EQ(ParameterTable::find("cmodex"), rv::kUnknownParameter);
    EXPECT_EQ(ParameterTable::find(""), rv::kUnknownParameter);
    // The unknown number is a valid argument here: it yields "NA" in both languages, so a row with
    // an unrecognised name can still be given a description.
    EXPECT_STREQ(ParameterTable::description(rv::kUnknownParameter, false), "NA");
    EXPECT_STREQ(ParameterTable::description(rv::kUnknownParameter, true), "NA");
}

// The initial values of CaseParameters are the catalogue's values when absent.
TEST(ParameterTableTest, CaseParametersStartAtTheValuesWhenAbsent) {
    const rv::CaseParameters cp;
    for (int n = 0; n < rv::kNumParameters; ++n) {
        const rv::ParameterInfo& p = ParameterTable::info(n);
        // Both sides are narrowed to float before comparing, so a value such as 0.95 or 1E-6
        // matches even if one side has passed through single precision.
        EXPECT_FLOAT_EQ(float(rv::parameterValue(cp, n)), float(p.valueWhenAbsent)) << p.name;
    }
}

// Spot checks of kind and value for two-way and five-way choices, integers and reals. The result
// of find() goes straight into info() without a test for kUnknownParameter, so a name added to the
// table must exist in the catalogue.
TEST(ParameterTableTest, KindsAndValuesWhenAbsent) {
    struct Case {
        const char* name;
        rv::ParamKind kind;
        double absent;
    };
    const Case cases[] = {
        {"cmode", rv::ParamKind::Choice2, 0},    {"parallel", rv::ParamKind::Choice5, 0},
        {"unitSTL", rv::ParamKind::Choice5, 0},  {"presAdjustFlag", rv::ParamKind::Choice2, 1},
        {"ibm", rv::ParamKind::Choice2, 1},      {"domx", rv::ParamKind::Integer, 1024},
        {"latts", rv::ParamKind::Integer, 300},  {"peps", rv::ParamKind::Real, 1E-6},
        {"xoffstSTL", rv::ParamKind::Real, 300}, {"presW", rv::ParamKind::Real, 100000},
        {"mLoopMax", rv::ParamKind::Integer, 7}, {"bcFactor", rv::ParamKind::Real, 0.95},
        {"ageFlag", rv::ParamKind::Choice2, 0},  {"cfl", rv::ParamKind::Real, 0.25},
    };
    for (const Case& c : cases) {
        const rv::ParameterInfo& p = ParameterTable::info(ParameterTable::find(c.name));
        EXPECT_EQ(p.kind, c.kind) << c.name;
        EXPECT_DOUBLE_EQ(p.valueWhenAbsent, c.absent) << c.name;
    }
    EXPECT_EQ(ParameterTable::numChoices(rv::ParamKind::Choice2), 2);
    EXPECT_EQ(ParameterTable::numChoices(rv::ParamKind::Choice5), 5);
}

// Descriptions are kept exactly as they were written, double blanks and trailing blanks
// included.
TEST(ParameterTableTest, DescriptionsAreExact) {
    // The numbers are catalogue positions. Adjacent literals are joined with nothing between them,
    // so a blank at the end of one piece is part of the expected text, and EXPECT_STREQ compares
    // it byte by byte.
    EXPECT_STREQ(ParameterTable::description(18, false),
                 "Target  Courant-Friedrichs-Lewy (CFL) number, based on which the timestepping "
                 "is dynamically adjusted during the simulation. Usually, cfl=0.2~0.3.");
    EXPECT_STREQ(ParameterTable::description(38, false),
                 "X-velocity component for the RED inflow boundary. If the value is set as '-', "
                 "this  boundary is slip boundary in x-direction. (unit: m/s)");
    EXPECT_STREQ(ParameterTable::description(30, false),
                 "Mean density. Approximately 1.225 (kg/m^3) for the air at 15 (deg.C), and 1.20 "
                 "(kg/m^3) at 20 (deg.C). The water density is 997 (kg/m^3) independent of "
                 "temperature. (unit: kg/m^3) [*] This parameter is effective for 'cmode=0'. ");
    EXPECT_STREQ(ParameterTable::description(17, false), "End time step.");
    EXPECT_STREQ(ParameterTable::description(0, true),
                 "シミュレーションモード。ラジオボタンにより選択。[0] 流体解析モード（密度一定の液"
                 "体、及び気体用）[1] 熱流体解析モード（温度変動のある理想気体を仮定）");
    EXPECT_STREQ(ParameterTable::description(4, true),
                 "シミュレーションにおける並列計算のレベル。npx, npy, npzは自動で割り当てられる。"
                 "[0] シリアル（並列無し） [1] レベル茸, 2並列 [2] レベル梅, max(2, "
                 "maxThreadsAvail/4) [3] レベル竹, max(2, maxThreadsAvail/2) [4] レベル松, "
                 "max(2, maxThreadsAvail)");
    // These entries use their own name as description in both languages. That is why the next test
    // has to skip them: its check that the two texts differ would fail.
    for (const char* name : {"inumColorsThresMax", "mLoopMax", "bcFactor"}) {
        int n = ParameterTable::find(name);
        EXPECT_STREQ(ParameterTable::description(n, false), name);
        EXPECT_STREQ(ParameterTable::description(n, true), name);
    }
}

// Every other description has its own Japanese text: UTF-8 with multibyte characters.
TEST(ParameterTableTest, JapaneseDescriptionsAreTranslations) {
    for (int n = 0; n < rv::kNumParameters; ++n) {
        // Positions 89 to 91 hold the entries whose description is just the name, the same in both
        // languages.
        if (n >= 89 && n <= 91) continue;
        std::string ja = ParameterTable::description(n, true);
        std::string en = ParameterTable::description(n, false);
        EXPECT_NE(ja, en) << n;
        bool multibyte = false;
        for (std::size_t i = 0; i < ja.size();) {
            unsigned char c = static_cast<unsigned char>(ja[i]);
            // The sequence length comes from the top bits of the lead byte: 0xxxxxxx is 1,
            // 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4. For example シ begins with 0xE3, and
            // 0xE3 >> 4 is 14, so 3 bytes. A stray continuation byte matches none of these and
            // gives 0.
            int len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 0;
            // This has to be a fatal assertion: with len 0 the index i would not advance and the
            // loop would not end.
            ASSERT_GT(len, 0) << "bad UTF-8 lead byte in description " << n;
            // A character cut off at the end of the text is caught here, before the loop below
            // reads ja[i + k].
            ASSERT_LE(i + len, ja.size()) << n;
            // Continuation bytes have the form 10xxxxxx, so shifting right by 6 leaves 2.
            for (int k = 1; k < len; ++k)
                ASSERT_EQ(static_cast<unsigned char>(ja[i + k]) >> 6, 2) << n;
            // One multibyte character anywhere is enough; a description in pure ASCII leaves the
            // flag false and fails after the loop.
            multibyte |= len > 1;
            i += len;
        }
        EXPECT_TRUE(multibyte) << n;
    }
}

// A result that tests false means that no number could be read, which is different from reading
// zero. Digits are required: a lone sign, point or exponent letter is refused, while "+.5" passes
// because a digit follows the point.
TEST(ParameterTableTest, ParameterNumberConversion) {
    EXPECT_EQ(rv::parseParamNumber("1.5e-3"), 1.5e-3);
    EXPECT_EQ(rv::parseParamNumber("15-3"), 15.0);  // longest leading number
    EXPECT_EQ(rv::parseParamNumber("-2"), -2.0);
    EXPECT_EQ(rv::parseParamNumber("+.5"), 0.5);
    EXPECT_FALSE(rv::parseParamNumber("."));
    EXPECT_FALSE(rv::parseParamNumber("E"));
    EXPECT_FALSE(rv::parseParamNumber(""));
    EXPECT_FALSE(rv::parseParamNumber("+"));
    // Overflow is refused in both directions instead of turning into an infinity, whereas
    // underflow below is accepted as 0.
    EXPECT_FALSE(rv::parseParamNumber("1e999"));
    EXPECT_FALSE(rv::parseParamNumber("-1e999"));
    EXPECT_EQ(rv::parseParamNumber("1e-999"), 0.0);  // underflow is a (tiny) number
}

// Rows of "name value" lines, as the file reader makes them.
std::vector<rv::ParameterEntry> rowsOf(const char* text) {
    return rv::parseParamText(text, false);
}

// Looks at the first parameter row with exactly this name, case included; with duplicates such as
// two nz rows, later ones are not consulted.
bool applies(const std::vector<rv::ParameterEntry>& rows, const char* name) {
    for (const rv::ParameterEntry& r : rows)
        if (!r.isHeading && r.name == name) return r.applies == 1;
    // Returning false alone would satisfy a "hidden" expectation, so a misspelt name in the table
    // would go unnoticed without this failure.
    ADD_FAILURE() << name << " not in rows";
    return false;
}

// A case parses its text into rows, runs updateApplicability() once, and then checks which names
// were hidden and which stayed. Hidden rows remain in the list with applies cleared; they are not
// erased.
TEST(ParameterTableTest, ApplicabilityRules) {
    struct Case {
        const char* rows;
        std::vector<const char*> hidden;
        std::vector<const char*> shown;
    };
    // Fractions are cut to integers before a rule is tested: nz 1.9 counts as 1 and hides ibm, and
    // npfil 0.9 counts as 0 and hides wpfil. Near misses are listed as shown on purpose: winM
    // survives nz 1 although the other win rows go, and tempM survives cmode 0. A parallel row
    // gives way to nprocs, and nprocs in turn to npz.
    const Case cases[] = {
        {"nz 1\nibm 1\nlz 3\nwinW 0\nwinB 0\nwinR 0\nwinG 0\nwinY 0\nwinC 0\nwinM 0\nuinW 1",
         {"ibm", "lz", "winW", "winB", "winR", "winG", "winY", "winC"},
         {"winM", "nz", "uinW"}},
        {"nz 1.9\nibm 1", {"ibm"}, {"nz"}},
        {"nz 30\nibm 1\nlz 3\nwinB 0", {}, {"ibm", "lz", "winB"}},
        // Without a row for nz nothing is removed, although the case will be 2D.
        {"ibm 1\nlz 3", {}, {"ibm", "lz"}},
        {"nfil 0\nwfil 0.5\nnpfil 0.9\nwpfil 0.5", {"wfil", "wpfil"}, {"nfil", "npfil"}},
        {"nfil 2\nwfil 0.5\nnpfil 1\nwpfil 0.5", {}, {"wfil", "wpfil"}},
        {"cmode 0\ntempW 1\ntempB 1\ntempR 1\ntempG 1\ntempY 1\ntempC 1\ntempWallK 1\n"
         "tempWall 1\ntempWallSTL 1\nPr 1\ntempM 1\nrhoW 1",
         {"tempW", "tempB", "tempR", "tempG", "tempY", "tempC", "tempWallK", "tempWall",
          "tempWallSTL", "Pr"},
         {"tempM", "rhoW", "cmode"}},
        {"cmode 1\ntempW 1\nPr 1\nrhoW 1", {"rhoW"}, {"tempW", "Pr"}},
        {"parallel 2\nnprocs 4\nnpz 2", {"parallel", "nprocs"}, {"npz"}},
        {"parallel 2\nnprocs 4", {"parallel"}, {"nprocs"}},
        {"cfl 0.3\ndeltat 0", {"cfl"}, {"deltat"}},
        {"cfl 0.3\nparallel 1", {}, {"cfl", "parallel"}},
        // The rule is applied for every row, so a later nz 30 does not undo an earlier nz 1.
        {"nz 1\nnz 30\nibm 1", {"ibm"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<rv::ParameterEntry> rows = rowsOf(c.rows);
        rv::updateApplicability(rows);
        // The row text is streamed with the name because the cases have no labels of their own.
        for (const char* n : c.hidden) EXPECT_FALSE(applies(rows, n)) << n << " in\n" << c.rows;
        for (const char* n : c.shown) EXPECT_TRUE(applies(rows, n)) << n << " in\n" << c.rows;
    }
}

// updateApplicability() returns how many rows got a display number. Rows that are headings, hidden
// or unknown get -1 and do not use up a number.
TEST(ParameterTableTest, DisplayNumbersSkipHiddenUnknownAndHeadingRows) {
    std::vector<rv::ParameterEntry> rows = rowsOf(
        "--- heading\n001:cmode 0\n002:tempW 300\n003:foo 1\n004:nx 10\n--- second\n005:Pr 1\n"
        "006:ny 5\n");
    // Fatal, because the loop below indexes the eight expected values by row.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rv::updateApplicability(rows), 3);
    // With cmode 0 the rows tempW and Pr are hidden, so cmode, nx and ny are numbered 1, 2 and 3
    // while foo and the headings keep -1.
    const int expected[] = {-1, 1, -1, -1, 2, -1, -1, 3};
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].displayNumber, expected[i]) << i;
    EXPECT_EQ(rows[3].number, rv::kUnknownParameter);
    EXPECT_EQ(rows[3].applies, 1);  // unknown names are not removed, only left unnumbered
    // Switching to the thermo-fluid mode brings the thermal rows back.
    rows[1].currentChoice = 1;
    // Only currentChoice was changed, not the value text, so the rule reads a choice row through
    // currentChoice. Hiding is worked out afresh on each call: the numbers become cmode 1, tempW
    // 2, nx 3, Pr 4, ny 5.
    EXPECT_EQ(rv::updateApplicability(rows), 5);
    EXPECT_EQ(rows[2].displayNumber, 2);
    EXPECT_EQ(rows[6].displayNumber, 4);
}

// A default-constructed row is a placeholder with no catalogue entry and does not apply.
// makeParameterRow() is what fills in number, kind flags and description from the name.
TEST(ParameterTableTest, FreshRowDefaults) {
    rv::ParameterEntry row;
    EXPECT_EQ(row.name, "name");
    EXPECT_EQ(row.value, "0");
    EXPECT_EQ(row.description, "parameter description");
    EXPECT_EQ(row.number, rv::kUnknownParameter);
    EXPECT_EQ(row.isChoice, 0);
    EXPECT_EQ(row.numChoices, 1);
    EXPECT_EQ(row.currentChoice, 0);
    EXPECT_EQ(row.displayNumber, 1);
    EXPECT_EQ(row.applies, 0);
    EXPECT_EQ(row.isHeading, 0);

    // The name is looked up without regard to case and gives number 4, whose kind Choice5 sets
    // isChoice and five choices. The last argument selects the Japanese description.
    rv::ParameterEntry choice = rv::makeParameterRow("PARALLEL", "3", true);
    EXPECT_EQ(choice.number, 4);
    EXPECT_EQ(choice.isChoice, 1);
    EXPECT_EQ(choice.numChoices, 5);
    EXPECT_EQ(choice.isReal, 0);
    EXPECT_EQ(choice.name, "PARALLEL");  // the name is kept as typed
    EXPECT_STREQ(choice.description.c_str(), ParameterTable::description(4, true));
    rv::ParameterEntry real = rv::makeParameterRow("mu", "1", false);
    EXPECT_EQ(real.isReal, 1);
    EXPECT_EQ(real.isChoice, 0);
}

}  // namespace
