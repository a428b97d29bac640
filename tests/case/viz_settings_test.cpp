// viz.txt: exact bytes of the written file, reading of partial, odd and malformed files, the
// clamps of the cross-sections, the skipTsScan rule and the write-then-read round trip.
#include "case/viz_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"

namespace rv {
namespace {

// The case as setup leaves it before the file is read: boundary classes 8 and 9 shown, the
// cross-sections at their defaults for a unit cube with dz = 0.1.
CaseParameters unitCase() {
    CaseParameters cp;
    // Clears the defaults first, so that exactly classes 8 and 9 are on.
    cp.showBoundary = {};
    cp.showBoundary[8] = 1;
    cp.showBoundary[9] = 1;
    cp.lx = cp.ly = cp.lz = 1;
    cp.dz = 0.1;
    // Gives 1 × 0.5 - 0.1 = 0.4, the z position that later tests expect when the file does not set
    // one.
    cp.zCrosssectionXY = cp.lz * 0.5 - cp.dz;
    cp.xCrosssectionYZ = cp.lx * 0.5;
    cp.yCrosssectionXZ = cp.ly * 0.5;
    return cp;
}

// Gives each test its own folder, named after the process and the test, with an empty input folder
// inside. No viz.txt exists until the test writes one.
class VizFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("rv_viz_") + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::remove_all(dir_);
        // A fatal failure in SetUp keeps the test body from running without its folder.
        ASSERT_TRUE(makeDirectories((dir_ / "input").string()));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string vizPath() const { return (dir_ / "input" / "viz.txt").string(); }

    // Reads `text` as viz.txt into a fresh unit case and default settings.
    void readText(const std::string& text, CaseParameters& cp, VizSettings& viz) {
        // ASSERT needs a function that returns void, which is why the results go out through cp
        // and viz.
        ASSERT_TRUE(writeFileAtomic(vizPath(), text));
        ASSERT_TRUE(readVizFile(vizPath(), cp, viz));
    }

    std::filesystem::path dir_;
};

TEST(VizTable, KeysLookUpToTheirNumbers) {
    for (int n = 0; n < kVizCount; ++n) {
        SCOPED_TRACE(n);
        std::string_view key = vizKey(n);
        ASSERT_FALSE(key.empty());
        // vizLine pads the key to 40 columns, so a shorter key always leaves a blank before the
        // value, and the reader relies on that to split the pair.
        EXPECT_LT(key.size(), 40u);
        // Looking each key up again also shows that no two numbers share a key, since the lookup
        // can return only one of them.
        EXPECT_EQ(vizLookup(key).number, n);
    }
    // Numbers on either side of the table give this placeholder, which the table below shows is
    // not itself accepted as a key.
    EXPECT_EQ(vizKey(-1), "NA");
    EXPECT_EQ(vizKey(kVizCount), "NA");
    // Fixed numbers catch a setting inserted or moved in the table, which the round trip above
    // would not notice.
    EXPECT_EQ(vizKey(17), "CorrVectorThres");
    EXPECT_EQ(vizKey(56), "CameraTheta1");
    EXPECT_EQ(vizKey(74), "skipTsScan");

    struct Case {
        const char* key;
        int number;
        VizKind kind;
    };
    // An unknown key comes back with the number kVizCount and the kind Int. A caller must
    // therefore test the number, because the kind alone looks like that of a real setting.
    const Case cases[] = {
        {"useLightingFlag", 0, VizKind::Flag},
        {"showBoundaryFlagUser", 5, VizKind::Int},
        {"showBoundaryFlagSTL", 13, VizKind::Int},
        {"CorrVectorThres", 17, VizKind::Double},
        {"streamLineThickness", 27, VizKind::Float},
        {"zCrosssectionXY", 39, VizKind::Double},
        {"manualMaxFlag", 53, VizKind::Flag},
        {"cameraPerspectiveDeg", 64, VizKind::Float},
        {"showHeatLoss", 72, VizKind::Flag},
        {"skipTsScan", 74, VizKind::Int},
        // Keys are matched exactly, letter case included.
        {"ShowVectorFlag", kVizCount, VizKind::Int},
        {"showvectorflag", kVizCount, VizKind::Int},
        {"", kVizCount, VizKind::Int},
        {"NA", kVizCount, VizKind::Int},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        VizKeyInfo info = vizLookup(c.key);
        EXPECT_EQ(info.number, c.number);
        EXPECT_EQ(info.kind, c.kind);
    }
}

TEST(VizTable, LinesAreKeyPaddedToFortyColumns) {
    EXPECT_EQ(vizLine(15, 0), "showVectorFlag                           0");
    // Doubles and floats are written with nine significant digits in exponent form.
    EXPECT_EQ(vizLine(17, 0.99), "CorrVectorThres                          9.90000000e-01");
    // Integers are cut toward zero and not rounded: 2000.9 gives 2000, and -3.7 below gives -3.
    EXPECT_EQ(vizLine(20, 2000.9), "numTracerParticles                       2000");
    EXPECT_EQ(vizLine(20, -3.7), "numTracerParticles                       -3");
    // A flag is cut to an integer before it is tested, so 0.7 counts as off while -2 counts as on.
    EXPECT_EQ(vizLine(0, 0.7), "useLightingFlag                          0");
    EXPECT_EQ(vizLine(0, -2), "useLightingFlag                          1");
    EXPECT_EQ(vizLine(64, 60), "cameraPerspectiveDeg                     6.00000000e+01");
    EXPECT_EQ(vizLine(52, -1.5e-7), "manualMinValue                           -1.50000000e-07");
    EXPECT_EQ(vizLine(-1, 1), "");
    EXPECT_EQ(vizLine(kVizCount, 1), "");
}

TEST(VizTable, SettingsMapOntoTheCaseWhereTheCaseHoldsThem) {
    CaseParameters cp = unitCase();
    VizSettings viz;
    // The settings do not follow the order of the classes: 6 to 12 map to classes 1 to 7, while 5
    // maps to 9 and 13 to 8.
    const std::pair<int, int> classOf[] = {{5, 9},  {6, 1},  {7, 2},  {8, 3}, {9, 4},
                                           {10, 5}, {11, 6}, {12, 7}, {13, 8}};
    for (auto [number, bcClass] : classOf) {
        SCOPED_TRACE(number);
        // Starting from all zeros lets the inner loop prove that a setting switches its own class
        // and no other.
        cp.showBoundary = {};
        ASSERT_TRUE(setVizValue(cp, viz, number, 1));
        for (int k = 0; k < kNumBcClasses; ++k) EXPECT_EQ(cp.showBoundary[k], k == bcClass);
    }
    // Powers of two are exact in binary, so plain equality can be used below.
    setVizValue(cp, viz, 39, 0.25);
    setVizValue(cp, viz, 41, 0.125);
    setVizValue(cp, viz, 43, 0.0625);
    EXPECT_EQ(cp.zCrosssectionXY, 0.25);
    EXPECT_EQ(cp.xCrosssectionYZ, 0.125);
    EXPECT_EQ(cp.yCrosssectionXZ, 0.0625);
    EXPECT_EQ(vizValue(cp, viz, 41), 0.125);
}

TEST_F(VizFileTest, DefaultFileHasExactBytes) {
    CaseParameters cp = unitCase();
    VizSettings viz;
    ASSERT_TRUE(writeVizFile(vizPath(), cp, viz));
    std::optional<std::string> written = readFile(vizPath());
    std::optional<std::string> golden =
        readFile(std::string(RV_SOURCE_DIR) + "/tests/case/data/default_viz.txt");
    // Both files must have been read before the contents are dereferenced.
    ASSERT_TRUE(written && golden);
    EXPECT_EQ(*written, *golden);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(listDirectory((dir_ / "input").string()), std::vector<std::string>{"viz.txt"});
}

// One file read into the unit case; the listed settings take the given values and every other
// setting keeps its value when absent.
struct ReadCase {
    const char* name;
    const char* text;
    // Pairs of setting number and expected value.
    std::vector<std::pair<int, double>> expected;
};

TEST_F(VizFileTest, ReadsSubsetsAndLeavesTheRestAtDefaults) {
    // In the one-word case numTracerParticles takes "showVectorFlag" as its value and reads 0,
    // then "1" becomes an unknown key with the value "dispQuantFlag", and the final "6" has no
    // partner. Too large and too small numbers differ: 1e999 leaves the setting alone, 1e-400
    // stores 0. The limit depends on the kind, so 3e9 is too large for an int and 1e40 for a
    // float.
    const ReadCase cases[] = {
        {"only the shown quantity", "dispQuantFlag 6\n", {{45, 6}}},
        {"empty file", "", {}},
        {"any order, blanks, tabs and CRLF",
         "  numProbes\t3\r\n\r\nshowVectorFlag    1\r\ncameraPosX -2.5e+01",
         {{67, 3}, {15, 1}, {58, -25}}},
        {"later pair wins", "dispQuantFlag 6\ndispQuantFlag 8\n", {{45, 8}}},
        {"unknown keys and wrong case are ignored",
         "ShowVectorFlag 1\nfoo 7\nshowVectorFlag 1\nDISPQUANTFLAG 2\n",
         {{15, 1}}},
        {"flags truncate",
         "useLightingFlag 0.7\npolygonFrames 0.2\nshowForce -1.5\n",
         {{0, 0}, {1, 0}, {69, 1}}},
        {"ints truncate toward zero",
         "numTracerParticles 3.99\nnumRecForce -2.5\n",
         {{20, 3}, {70, -2}}},
        {"floats are stored as float", "cameraTheta0 0.1\n", {{55, static_cast<float>(0.1)}}},
        {"leading number of the text",
         "particleSize 1.5abc\nbcAlphaK +40\nnumProbes 12,5\n",
         {{23, 1.5}, {50, 40}, {67, 12}}},
        {"text that is not a number reads as 0",
         "numTracerParticles abc\nparticleSize .\nbcAlphaSTL -\nbcAlphaUser E\n",
         {{20, 0}, {23, 0}, {48, 0}, {49, 0}}},
        {"numbers that do not fit set nothing",
         "numTracerParticles 3e9\nparticleSize 1e999\ncameraPosX 1e40\nbcAlphaK nan\n"
         "bcAlphaSTL inf\nmanualMinValue -1e400\n",
         {}},
        {"underflow reads as 0", "particleSize 1e-400\n", {{23, 0}}},
        {"a long number is one value",
         "manualMaxValue 0.00000000000000000000000000000000000000000000000000000000000125\n",
         {{54, 1.25e-60}}},
        // The key of a one-word line takes the next word as its value, and so on.
        {"one word shifts the pairing",
         "numTracerParticles\nshowVectorFlag 1\ndispQuantFlag 6\n",
         {{20, 0}}},
        {"marker value is a value", "cameraPosY -123456\n", {{59, -123456}}},
        {"boundary class flags",
         "showBoundaryFlagUser 0\nshowBoundaryFlagBlue 1\n",
         {{5, 0}, {7, 1}}},
    };
    const CaseParameters defaultCase = unitCase();
    const VizSettings defaultViz;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        CaseParameters cp = unitCase();
        VizSettings viz;
        readText(c.text, cp, viz);
        for (int n = 0; n < kVizCount; ++n) {
            SCOPED_TRACE(vizKey(n));
            // Every setting is compared, not just the listed ones, so a line that changes a
            // neighbouring setting is caught as well.
            double expected = vizValue(defaultCase, defaultViz, n);
            for (auto [number, value] : c.expected) {
                if (number == n) expected = value;
            }
            EXPECT_EQ(vizValue(cp, viz, n), expected);
        }
    }
}

// Unknown keys use up the limit too. After 99 of them dispQuantFlag is pair 100 and is read; after
// 100 it is pair 101 and keeps its default of 5.
TEST_F(VizFileTest, ReadsNoMoreThanAHundredPairs) {
    for (int unknown : {99, 100}) {
        SCOPED_TRACE(unknown);
        std::string text;
        for (int i = 0; i < unknown; ++i) text += "unknownKey " + std::to_string(i) + "\n";
        text += "dispQuantFlag 6\n";
        CaseParameters cp = unitCase();
        VizSettings viz;
        readText(text, cp, viz);
        EXPECT_EQ(viz.dispQuantFlag, unknown < 100 ? 6 : 5);
    }
}

// The value is cut to an integer before the rule applies: 1.9 becomes 1 and stays 1, 2.5 becomes 2
// and is kept, and abc reads as 0 and is raised to 1.
TEST_F(VizFileTest, SkipTsScanBelowTwoBecomesOne) {
    const std::pair<const char*, int> cases[] = {{"0", 1},   {"1", 1}, {"-5", 1},  {"1.9", 1},
                                                 {"abc", 1}, {"2", 2}, {"2.5", 2}, {"25", 25}};
    for (auto [text, expected] : cases) {
        SCOPED_TRACE(text);
        CaseParameters cp = unitCase();
        VizSettings viz;
        readText(std::string("skipTsScan ") + text + "\n", cp, viz);
        EXPECT_EQ(viz.skipTsScan, expected);
    }
}

TEST_F(VizFileTest, CrossSectionsAreClampedIntoTheDomain) {
    struct Case {
        const char* text;
        double lx, ly, lz;
        double z, x, y;  // expected zCrosssectionXY, xCrosssectionYZ, yCrosssectionXZ
    };
    // Each position is limited to the range from 0 to the length along its own axis. In the fourth
    // case z = 2 falls to lz = 1.5, x = -0.1 rises to 0 and y = 7 falls to ly = 2.
    const Case cases[] = {
        {"zCrosssectionXY -1\n", 1, 1, 1, 0, 0.5, 0.5},
        {"xCrosssectionYZ 99\n", 10, 1, 1, 0.4, 10, 0.5},
        {"yCrosssectionXZ 0.3\nxCrosssectionYZ 0\n", 1, 1, 1, 0.4, 0, 0.3},
        {"zCrosssectionXY 2\nxCrosssectionYZ -0.1\nyCrosssectionXZ 7\n", 1, 2, 1.5, 1.5, 0, 2},
        // Positions not in the file are clamped too: a 2D case has lz = 0.
        {"dispQuantFlag 2\n", 1, 1, 0, 0, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CaseParameters cp = unitCase();
        // Changing the lengths does not move the cross-sections, so those missing from the text
        // still start at 0.4, 0.5 and 0.5.
        cp.lx = c.lx;
        cp.ly = c.ly;
        cp.lz = c.lz;
        // With lz = 0 the only position allowed is 0, so the reader has to raise this -1 although
        // the file does not mention z.
        if (c.lz == 0) cp.zCrosssectionXY = -1;  // lz * 0.5 - dz with dz = 1
        VizSettings viz;
        readText(c.text, cp, viz);
        EXPECT_DOUBLE_EQ(cp.zCrosssectionXY, c.z);
        EXPECT_DOUBLE_EQ(cp.xCrosssectionYZ, c.x);
        EXPECT_DOUBLE_EQ(cp.yCrosssectionXZ, c.y);
    }
}

// Both z = -1 and skipTsScan = 0 are values that a successful read would correct. Finding them
// unchanged shows that the clamps and the skipTsScan rule do not run when the file cannot be read.
TEST_F(VizFileTest, MissingFileChangesNothing) {
    CaseParameters cp = unitCase();
    cp.lz = 0;
    cp.zCrosssectionXY = -1;
    VizSettings viz;
    viz.skipTsScan = 0;
    EXPECT_FALSE(readVizFile((dir_ / "input" / "absent.txt").string(), cp, viz));
    EXPECT_EQ(cp.zCrosssectionXY, -1);
    EXPECT_EQ(viz.skipTsScan, 0);
    EXPECT_EQ(viz.dispQuantFlag, 5);
}

// Nine digits of FLT_MAX (3.40282347e+38) lie just above it: the written file must read back,
// so that load, save and load again agree; beyond the rounding of a float it is refused.
TEST_F(VizFileTest, FloatAtItsLargestReadsBack) {
    CaseParameters cp = unitCase();
    VizSettings viz;
    // Found by its key, so the test does not depend on the place of the setting in the table.
    const int radius = vizLookup("cameraRadius").number;
    for (double v : {3.4028234663852886e38, -3.4028234663852886e38}) {
        ASSERT_TRUE(setVizValue(cp, viz, radius, v));
        ASSERT_TRUE(writeVizFile(vizPath(), cp, viz));
        VizSettings back;
        ASSERT_TRUE(readVizFile(vizPath(), cp, back));
        // The written 3.40282347e+38 exceeds FLT_MAX by about 3.6e29. That is less than half the
        // spacing of floats at that size, about 1.0e31, so it rounds back to FLT_MAX.
        EXPECT_EQ(back.cameraRadius, viz.cameraRadius) << v;
    }
    // A known value shows that a refused number leaves the setting untouched. 3.41e38 is over the
    // limit by about 7e35, far more than rounding can absorb.
    viz.cameraRadius = 1;
    EXPECT_FALSE(setVizValue(cp, viz, radius, 3.41e38));
    EXPECT_FALSE(setVizValue(cp, viz, radius, 1e300));
    EXPECT_EQ(viz.cameraRadius, 1);
}

TEST_F(VizFileTest, WriteThenReadGivesEverySettingBack) {
    CaseParameters cp = unitCase();
    // The large domain keeps the clamps out of the way: setting 39 gets 123.456789123 × 40 / 7,
    // about 705.5, which a unit cube would cut to 1.
    cp.lx = cp.ly = cp.lz = 1000;
    VizSettings viz;
    // A value for every setting that differs from its default and needs all nine digits.
    for (int n = 0; n < kVizCount; ++n) {
        double value = 0;
        switch (vizLookup(vizKey(n)).kind) {
            case VizKind::Flag:
                // The opposite of the default, so a flag that is never written or read shows up.
                value = vizValue(cp, viz, n) != 0 ? 0 : 1;
                break;
            case VizKind::Int:
                // Every third number is negative, for example n = 3 gives 3007 - 90000 = -86993.
                // skipTsScan is number 74 and gets 74007, which its lower limit leaves alone.
                value = 1000 * n + 7 - (n % 3 == 0 ? 90000 : 0);
                break;
            case VizKind::Double:
                value = 123.456789123 * (n + 1) / 7.0;
                break;
            case VizKind::Float:
                value = -0.987654321 * (n + 1);
                break;
        }
        ASSERT_TRUE(setVizValue(cp, viz, n, value));
    }
    ASSERT_TRUE(writeVizFile(vizPath(), cp, viz));

    CaseParameters back = unitCase();
    // The lengths are not part of viz.txt, so the second case needs the same ones or its
    // cross-sections would be clamped on reading.
    back.lx = back.ly = back.lz = 1000;
    VizSettings backViz;
    ASSERT_TRUE(readVizFile(vizPath(), back, backViz));
    for (int n = 0; n < kVizCount; ++n) {
        SCOPED_TRACE(vizKey(n));
        double original = vizValue(cp, viz, n);
        double read = vizValue(back, backViz, n);
        switch (vizLookup(vizKey(n)).kind) {
            case VizKind::Flag:
            case VizKind::Int:
                EXPECT_EQ(read, original);
                break;
            case VizKind::Float:
                // Nine significant digits identify a float uniquely, so equality is exact here.
                EXPECT_EQ(static_cast<float>(read), static_cast<float>(original));
                break;
            case VizKind::Double:
                // A double does not survive nine digits exactly. The rounding error is at most
                // half a unit of the ninth digit, a relative 5e-9 in the worst case.
                EXPECT_NEAR(read, original, std::fabs(original) * 5e-9);
                // Guards against a reader that skips the setting and leaves the default in place.
                EXPECT_NE(read, vizValue(unitCase(), VizSettings{}, n));
                break;
        }
    }
}

TEST_F(VizFileTest, UnwritableFileIsSkipped) {
    CaseParameters cp = unitCase();
    VizSettings viz;
    EXPECT_FALSE(writeVizFile((dir_ / "missing" / "viz.txt").string(), cp, viz));
    // A failed write must not create the folder it was missing.
    EXPECT_FALSE(fileExists((dir_ / "missing").string()));
}

// vizFile works on ./input/viz.txt of the working directory.
TEST_F(VizFileTest, VizFileUsesTheProjectFolder) {
    // vizFile takes no path, so the test has to move into the project folder and remember the way
    // back.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    CaseParameters cp = unitCase();
    VizSettings viz;
    // Both this value and class 3 below differ from the defaults, so they can only reach the
    // second case through the file.
    viz.dispQuantFlag = 11;
    cp.showBoundary[3] = 1;
    // The last argument picks the direction: 1 writes the file, 0 reads it.
    vizFile(cp, viz, 1);
    CaseParameters back = unitCase();
    VizSettings backViz;
    vizFile(back, backViz, 0);
    // Restored before the checks, so that TearDown does not delete the folder the process is
    // working in.
    std::filesystem::current_path(previous);

    EXPECT_TRUE(fileExists(vizPath()));
    EXPECT_EQ(backViz.dispQuantFlag, 11);
    EXPECT_EQ(back.showBoundary[3], 1);
}

}  // namespace
}  // namespace rv
