// STL reader: binary and ASCII forms, the size test, normals, and malformed files.
#include "boundary/stl_model.h"
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "stl_fixture.h"

namespace rv {
namespace {

using test::Facet;

const std::vector<Facet> kTwoFacets = {
    {{0.0f, 0.0f, 2.0f}, {{{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}}},
    {{0.5f, -0.25f, 0.0f}, {{{1.5f, 2.0f, -3.0f}, {4.0f, 5.25f, 6.0f}, {-7.0f, 8.0f, 9.5f}}}},
};

void expectFacet(const SurfaceTriangle& t, const Facet& f, float normalSign) {
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(t.vertex[v][c], f.vertex[v][c]);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(t.normal[c], normalSign * f.normal[c]);
}

TEST(StlReader, BinaryFacetsAsStoredWithNormalDirection) {
    const std::string bytes = test::binaryStl(kTwoFacets);
    for (int direction : {0, 1}) {
        StlModel model;
        ASSERT_TRUE(test::readStlText(model, bytes, direction));
        ASSERT_EQ(model.count(), 2);
        for (int t = 0; t < 2; ++t) {
            expectFacet(model.triangles[t], kTwoFacets[t], direction == 1 ? -1.0f : 1.0f);
            // The binary form leaves the centre to the placement.
            EXPECT_EQ(model.triangles[t].centre, (std::array<float, 3>{0, 0, 0}));
        }
    }
}

TEST(StlReader, BinarySpecialSizes) {
    // No facets, exactly 84 bytes: an empty model.
    StlModel model;
    model.triangles.resize(3);
    ASSERT_TRUE(test::readStlText(model, test::binaryStl({}), 0));
    EXPECT_EQ(model.count(), 0);
    // A header beginning with "solid" is still binary when the size matches.
    ASSERT_TRUE(test::readStlText(model, test::binaryStl(kTwoFacets, -1, "solid but binary"), 0));
    EXPECT_EQ(model.count(), 2);
}

TEST(StlReader, AsciiFacetsWithCentresAndLineEnds) {
    for (const char* eol : {"\n", "\r\n"}) {
        for (int direction : {0, 1}) {
            StlModel model;
            ASSERT_TRUE(test::readStlText(model, test::asciiStl(kTwoFacets, eol), direction))
                << direction;
            ASSERT_EQ(model.count(), 2);
            for (int t = 0; t < 2; ++t) {
                const Facet& f = kTwoFacets[t];
                expectFacet(model.triangles[t], f, direction == 1 ? -1.0f : 1.0f);
                for (int c = 0; c < 3; ++c)
                    EXPECT_FLOAT_EQ(model.triangles[t].centre[c],
                                    (f.vertex[0][c] + f.vertex[1][c] + f.vertex[2][c]) / 3.0f);
            }
        }
    }
}

// Extra lines raise the line-count capacity above the facets in the file; only the facets
// read become triangles (no zero triangles at the origin).
TEST(StlReader, AsciiKeepsOnlyFacetsRead) {
    std::string text = test::asciiStl(kTwoFacets);
    text.insert(text.find('\n') + 1, std::string(30, '\n') + "comment line\n");
    StlModel model;
    ASSERT_TRUE(test::readStlText(model, text, 0));
    ASSERT_EQ(model.count(), 2);
    expectFacet(model.triangles[1], kTwoFacets[1], 1.0f);
}

TEST(StlReader, AsciiWithoutEndsolidAndFacetWithoutLoop) {
    std::string text = test::asciiStl(kTwoFacets);
    text.erase(text.find("endsolid"));
    // A facet whose loop line is missing is dropped; the next facet is read.
    text.insert(text.find('\n') + 1, "facet normal 1 1 1\nnot a loop\n");
    StlModel model;
    ASSERT_TRUE(test::readStlText(model, text, 0));
    ASSERT_EQ(model.count(), 2);
    expectFacet(model.triangles[0], kTwoFacets[0], 1.0f);
}

// A facet stored with a zero normal gets the unit normal of its vertices (right-hand rule),
// then the normal direction.
TEST(StlReader, ZeroNormalComputedFromVertices) {
    const std::vector<Facet> facets = {
        {{0, 0, 0}, {{{0, 0, 0}, {0, 2, 0}, {0, 0, 3}}}},  // +x
        {{0, 0, 0}, {{{1, 1, 1}, {1, 1, 1}, {2, 2, 2}}}},  // degenerate: stays zero
    };
    for (bool binary : {true, false}) {
        for (int direction : {0, 1}) {
            StlModel model;
            ASSERT_TRUE(test::readStlText(
                model, binary ? test::binaryStl(facets) : test::asciiStl(facets), direction));
            ASSERT_EQ(model.count(), 2);
            const float s = direction == 1 ? -1.0f : 1.0f;
            EXPECT_FLOAT_EQ(model.triangles[0].normal[0], s);
            EXPECT_FLOAT_EQ(model.triangles[0].normal[1], 0.0f);
            EXPECT_FLOAT_EQ(model.triangles[0].normal[2], 0.0f);
            for (float c : model.triangles[1].normal) EXPECT_EQ(c, 0.0f);
        }
    }
}

struct BadFile {
    const char* name;
    std::string bytes;
};

std::vector<BadFile> badFiles() {
    const std::string ascii = test::asciiStl(kTwoFacets);
    const std::string binary = test::binaryStl(kTwoFacets);
    std::string garbageNumber = ascii;
    garbageNumber.replace(garbageNumber.find("vertex 1 0 0"), 12, "vertex 1 x 0");
    std::string garbageNormal = ascii;
    garbageNormal.replace(garbageNormal.find("normal 0 0 2"), 12, "normal 0 0 ?");
    std::string hugeNumber = ascii;
    hugeNumber.replace(hugeNumber.find("vertex 1 0 0"), 12, "vertex 1 1e99 0");
    // Blank lines keep the capacity above the facets so that the truncation is what fails.
    std::string truncatedVertex = ascii;
    truncatedVertex.insert(truncatedVertex.find('\n') + 1, std::string(30, '\n'));
    truncatedVertex = truncatedVertex.substr(0, truncatedVertex.find("vertex 4 5.25 6") + 9);
    // Five lines per facet (no loop-closing lines): the capacity runs out while facets remain.
    std::string shortFacets = "solid s\n";
    for (int f = 0; f < 4; ++f)
        shortFacets += "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n";
    shortFacets += "endsolid s\n";
    std::string nanBinary = binary;
    const float nan = std::nanf("");
    std::memcpy(&nanBinary[84 + 12], &nan, sizeof nan);
    std::string longLine = "solid x\n" + std::string(2u << 20, 'a') + "\n" + ascii;
    return {
        {"empty", ""},
        {"shorter than a header", std::string(83, 'a')},
        {"binary count beyond the file", test::binaryStl(kTwoFacets, 3)},
        {"binary truncated record", binary.substr(0, binary.size() - 7)},
        {"binary huge count", test::binaryStl(kTwoFacets, 0xFFFFFFFFll)},
        {"binary huge count with solid header",
         test::binaryStl(kTwoFacets, 0x7FFFFFFFll, "solid x\n")},
        {"binary padded", binary + std::string(10, '\0')},
        // Falls through the size test to the text reader, which finds lines but no facet.
        {"binary with solid header, cut and followed by line ends",
         test::binaryStl(kTwoFacets, -1, "solid x\n").substr(0, 120) + std::string(50, '\n')},
        {"binary with NaN", nanBinary},
        {"text without solid", "facet normal 0 0 1\n" + std::string(100, 'x') + "\n"},
        {"solid and endsolid only", "solid x\nendsolid x\n" + std::string(70, ' ')},
        {"blank lines and no facet",
         "solid x\n" + std::string(40, '\n') + "endsolid x\n" + std::string(40, ' ')},
        {"fewer than seven lines per facet", shortFacets},
        {"garbage vertex number", garbageNumber},
        {"garbage normal number", garbageNormal},
        {"number out of float range", hugeNumber},
        {"truncated inside a vertex", truncatedVertex},
        {"overlong line", longLine},
    };
}

TEST(StlReader, MalformedFilesFailAndLeaveModelUnchanged) {
    for (const BadFile& bad : badFiles()) {
        StlModel model;
        model.triangles.resize(1);
        model.triangles[0].vertex[0] = {7.0f, 8.0f, 9.0f};
        EXPECT_FALSE(test::readStlText(model, bad.bytes, 0)) << bad.name;
        ASSERT_EQ(model.count(), 1) << bad.name;
        EXPECT_EQ(model.triangles[0].vertex[0], (std::array<float, 3>{7.0f, 8.0f, 9.0f}))
            << bad.name;
    }
}

class StlReaderFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  (std::string("rv_stl_") + std::to_string(::getpid()) + "_" +
                   info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder() const { return folder_.string() + "/"; }

    std::filesystem::path folder_;
};

TEST_F(StlReaderFileTest, ReadsBcStlInFolder) {
    StlModel model;
    EXPECT_FALSE(readStl(model, folder(), 0));  // no file yet
    std::ofstream(folder_ / "bc.stl", std::ios::binary) << test::binaryStl(kTwoFacets);
    ASSERT_TRUE(readStl(model, folder(), 0));
    EXPECT_EQ(model.count(), 2);
    std::ofstream(folder_ / "bc.stl", std::ios::binary | std::ios::trunc)
        << test::asciiStl({kTwoFacets[1]});
    ASSERT_TRUE(readStl(model, folder(), 1));
    ASSERT_EQ(model.count(), 1);
    expectFacet(model.triangles[0], kTwoFacets[1], -1.0f);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// A facet count whose triangles would not fit in memory is refused, with the reason, before
// anything is allocated: a sparse file of 84 + 50 · 2^31 bytes passes the size test of a
// binary file.
TEST_F(StlReaderFileTest, FacetCountBeyondMemoryIsRefusedBeforeAllocating) {
    const std::uint64_t facets = std::uint64_t(1) << 31;
    const std::filesystem::path path = folder_ / "bc.stl";
    std::ofstream(path, std::ios::binary) << test::binaryStl({}, static_cast<std::int64_t>(facets));
    std::error_code ec;
    std::filesystem::resize_file(path, 84 + 50 * facets, ec);
    if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
    StlModel model;
    std::string problem;
    EXPECT_FALSE(readStl(model, folder(), 0, &problem, std::uint64_t(16) << 30));
    EXPECT_NE(problem.find("bc.stl"), std::string::npos) << problem;
    EXPECT_NE(problem.find("2147483648 facets would need 120 GB of memory, more than this "
                           "machine's 16 GB"),
              std::string::npos)
        << problem;
    EXPECT_TRUE(model.triangles.empty());
}

TEST_F(StlReaderFileTest, MissingFileHasNoProblemAndABrokenOneSaysWhy) {
    StlModel model;
    std::string problem = "stale";
    EXPECT_FALSE(readStl(model, folder(), 0, &problem));
    EXPECT_EQ(problem, "");
    std::ofstream(folder_ / "bc.stl", std::ios::binary) << "neither binary nor text";
    EXPECT_FALSE(readStl(model, folder(), 0, &problem));
    EXPECT_NE(problem.find("neither a binary STL file"), std::string::npos) << problem;
}

}  // namespace
}  // namespace rv
