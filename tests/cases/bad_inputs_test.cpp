// Every file of the shared collection of bad inputs found by fuzzing, put where its reader
// looks: each is refused with a message that says what is wrong, or read correctly (what was
// read survives a write and a second read unchanged, and stays within the program's bounds).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "base/files.h"
#include "boundary/bc_colors.h"
#include "case/case_setup.h"
#include "case/history_file.h"
#include "case/param_file.h"
#include "case/viz_settings.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

// SetUp changes the working directory before the test lists this folder, so RV_SHARED_DIR has to
// be an absolute path; a relative one would be looked up inside the temporary folder.
const fs::path kBadInputs = fs::path(RV_SHARED_DIR) / "data" / "bad-inputs";

// Gives the test an empty scratch folder and makes it the working directory, because the helpers
// below use relative paths such as "./input/viz.txt" and "./.history". The working directory
// belongs to the whole process, so tests using this fixture cannot run in parallel threads.
class BadInputs : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // The process id keeps test programs running at the same time out of each other's folder;
        // ids are reused, hence the removal of leftovers before the folder is created.
        dir_ = fs::temp_directory_path() / ("rv_bad_inputs_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "input");
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Step out of the folder before deleting it, so that the process is not left with a
        // working directory that no longer exists.
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    fs::path previous_, dir_;
};

// There is no fallback value: an unreadable file fails the test instead of passing as empty input.
std::string bytesOf(const fs::path& p) {
    return readFile(p.string()).value();
}

// A boundary bitmap: refused, the message naming the file and the reason.
void expectRefusedBitmap(const fs::path& file, const std::string& reason) {
    // Whatever the original extension (.jpg, .tga, none), the bytes get the same .bmp name, so a
    // refusal has to come from the content.
    ASSERT_TRUE(writeFileAtomic("./input/bcXY0.bmp", bytesOf(file)));
    const BoundaryBitmap b = loadBoundaryBitmap("./input/bcXY0.bmp", boundaryBitmapLimits(64 * 64));
    EXPECT_EQ(b.state, BoundaryBitmap::State::Unreadable) << file;
    EXPECT_TRUE(b.image.empty()) << file;
    EXPECT_NE(b.message.find("./input/bcXY0.bmp"), std::string::npos) << b.message;
    EXPECT_NE(b.message.find(reason), std::string::npos) << b.message;
}

// param.txt: the rows read come back unchanged from a write and a second read.
std::vector<ParameterEntry> expectParamRoundTrip(const fs::path& file) {
    const std::vector<ParameterEntry> rows = parseParamText(bytesOf(file), false);
    const std::string written = formatParamText(rows, false);
    const std::vector<ParameterEntry> back = parseParamText(written, false);
    EXPECT_EQ(back.size(), rows.size()) << file;
    // A size mismatch has been reported above without stopping, so the shorter length keeps both
    // indexes in range.
    for (std::size_t r = 0; r < std::min(rows.size(), back.size()); ++r) {
        EXPECT_EQ(back[r].isHeading, rows[r].isHeading) << file;
        EXPECT_EQ(back[r].description, rows[r].description) << file;
        EXPECT_EQ(back[r].name, rows[r].name) << file;
        EXPECT_EQ(back[r].value, rows[r].value) << file;
    }
    // Comparing the whole text also catches differences that the four fields above do not show.
    EXPECT_EQ(formatParamText(back, false), written) << file;
    return rows;
}

// viz.txt: read, written and read again gives the same file.
void expectVizRoundTrip(const fs::path& file, CaseParameters& cs, VizSettings& viz) {
    // A failed ASSERT leaves only this helper; the caller's own checks on viz still run.
    ASSERT_TRUE(writeFileAtomic("./input/viz.txt", bytesOf(file)));
    ASSERT_TRUE(readVizFile("./input/viz.txt", cs, viz));
    ASSERT_TRUE(writeVizFile("./input/viz.txt", cs, viz));
    const std::string first = bytesOf("./input/viz.txt");
    CaseParameters cs2 = cs;
    // Starts from defaults rather than as a copy of viz, so a setting that is written but not read
    // back can show up as a difference in the second write.
    VizSettings viz2;
    ASSERT_TRUE(readVizFile("./input/viz.txt", cs2, viz2));
    ASSERT_TRUE(writeVizFile("./input/viz.txt", cs2, viz2));
    EXPECT_EQ(bytesOf("./input/viz.txt"), first) << file;
}

// .history: the settings read come back unchanged from a write and a second read.
AppSettings expectHistoryRoundTrip(const fs::path& file) {
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function returning AppSettings.
    EXPECT_TRUE(writeFileAtomic("./.history", bytesOf(file)));
    AppSettings s;
    // No path is passed: the file is found through the working directory set by the fixture.
    historyFile(HistoryAccess::Read, s);
    historyFile(HistoryAccess::Write, s);
    AppSettings back;
    // A marker that differs from the expected folder, so the comparison below passes only if the
    // second read really sets the path.
    back.absProjPath = "unset";
    historyFile(HistoryAccess::Read, back);
    EXPECT_EQ(back.fontSize, s.fontSize) << file;
    EXPECT_EQ(back.langFlag, s.langFlag) << file;
    EXPECT_EQ(back.absProjPath, s.absProjPath) << file;
    EXPECT_EQ(back.dx11_use, s.dx11_use) << file;
    return s;
}

TEST_F(BadInputs, EachGivesAClearMessageOrIsReadCorrectly) {
    // Keys are exact file names, extension included. The loop below fails for a file without an
    // entry, and the final count fails for an entry without a file.
    const std::map<std::string, std::function<void(const fs::path&)>> checks = {
        {"bmp_image-bmpcomplete-overflow",
         [](auto& f) { expectRefusedBitmap(f, "unknown BMP header size"); }},
        {"bmp_image-core-header-26000x26000.bmp",
         [](auto& f) { expectRefusedBitmap(f, "at most 16384 pixels a side"); }},
        {"bmp_image-core-header-truncated", [](auto& f) { expectRefusedBitmap(f, "truncated"); }},
        {"bmp_image-negative-compression-26000x26000.bmp",
         [](auto& f) { expectRefusedBitmap(f, "unknown BMP compression"); }},
        {"bmp_image-negative-compression-truncated",
         [](auto& f) { expectRefusedBitmap(f, "unknown BMP compression"); }},
        {"bmp_image-jpeg-dht-overflow",
         [](auto& f) { expectRefusedBitmap(f, "looks like a JPEG image"); }},
        {"bmp_image-jpeg-huge-dimensions.jpg",
         [](auto& f) { expectRefusedBitmap(f, "looks like a JPEG image"); }},
        {"bmp_image-jpeg-shift-exponent",
         [](auto& f) { expectRefusedBitmap(f, "looks like a JPEG image"); }},
        {"bmp_image-pnm-header-only.ppm",
         [](auto& f) { expectRefusedBitmap(f, "looks like a PNM"); }},
        {"bmp_image-tga-header-only.tga",
         [](auto& f) { expectRefusedBitmap(f, "not a BMP file"); }},
        {"param_file-huge-grid",
         [](auto& f) {
             const std::vector<ParameterEntry> rows = expectParamRoundTrip(f);
             CaseParameters cs;
             VizSettings viz;
             std::string message;
             CaseSetupOptions options;
             options.maxThreads = 1;
             // The cast matters: 64 << 30 is 68,719,476,736, too large for a 32-bit int. The grid
             // has 2000000000 * 8 * 1 = 16,000,000,000 nodes, so this limit leaves little more
             // than 4 bytes a node. The message checked below quotes it as 64 GB.
             options.memoryBytes = std::uint64_t(64) << 30;
             EXPECT_EQ(deriveCase(rows, cs, viz, options, &message), -1);
             EXPECT_NE(message.find("2000000000 x 8 x 1 nodes needs about"), std::string::npos)
                 << message;
             EXPECT_NE(message.find("64 GB"), std::string::npos) << message;
         }},
        {"param_file-nul-line",
         [](auto& f) {
             const std::vector<ParameterEntry> rows = expectParamRoundTrip(f);
             // Leaves the lambda if the count is wrong, so rows[0] is never read from an empty
             // vector.
             ASSERT_EQ(rows.size(), 1u);
             // Built by length, because a plain "\0" literal would convert to an empty string.
             EXPECT_EQ(rows[0].description, std::string(1, '\0'));
         }},
        {"param_file-heading-trailing-cr",
         [](auto& f) {
             const std::vector<ParameterEntry> rows = expectParamRoundTrip(f);
             ASSERT_EQ(rows.size(), 1u);
             // The round trip alone would accept a CR kept in both reads; this exact comparison
             // does not.
             EXPECT_EQ(rows[0].description, "title");
         }},
        {"history-fontsize-overflow",
         [](auto& f) { EXPECT_EQ(expectHistoryRoundTrip(f).fontSize, kMaxFontSize); }},
        {"history-folder-trailing-cr",
         // The CRs belong to the line end: the folder is empty, so the setting keeps its value.
         [](auto& f) { EXPECT_EQ(expectHistoryRoundTrip(f).absProjPath, "./"); }},
        {"viz_settings-float-max-roundtrip",
         [](auto& f) {
             CaseParameters cs;
             VizSettings viz;
             expectVizRoundTrip(f, cs, viz);
             // viz holds the result of the first read, so this shows that the largest float is
             // neither clipped nor turned into infinity on the way in.
             EXPECT_EQ(viz.cameraRadius, std::numeric_limits<float>::max());
         }},
        {"viz_settings-band-width-zero",
         // Read as written; case setup judges the value (not the reader).
         [](auto& f) {
             CaseParameters cs;
             VizSettings viz;
             expectVizRoundTrip(f, cs, viz);
             EXPECT_EQ(viz.scanningPixelWidthIBM, 0);
         }},
    };
    int replayed = 0;
    // The listing order is unspecified and all checks share one folder, so each check must write
    // its own input file first. A missing collection folder throws here.
    for (const auto& entry : fs::directory_iterator(kBadInputs)) {
        const std::string name = entry.path().filename().string();
        if (name == "README.md") continue;
        const auto check = checks.find(name);
        // A new bad input needs its expected outcome here.
        ASSERT_NE(check, checks.end()) << "no expectation for " << name;
        // Adds the file name to failures inside the check, many of which do not print it
        // themselves.
        SCOPED_TRACE(name);
        check->second(entry.path());
        ++replayed;
    }
    // File names in a folder are unique and each one matched an entry, so equal counts mean that
    // every entry was replayed.
    EXPECT_EQ(replayed, static_cast<int>(checks.size()));
}

}  // namespace
}  // namespace rv
