/*
 * Checks at which steps output is due, and writes, lists and reads dumps as real files.
 * writeOutputs() handles one time step, writeDump() fills a folder under ./dump named after the
 * step, and readDump() loads such a folder into a case's fields, interpolating when the grids
 * differ. The tests use relative paths in the working folder of their fixture, so a loop that
 * writes new dumps for each of its cases clears the old ones first. A dump counts as complete
 * through its info.txt, and several tests remove that file or interrupt a write to see what the
 * other functions make of the folder.
 */
#include "output/dump.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "output_fixture.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using test::TestFields;
using test::WorkingFolderTest;

// Sets just the step settings. No grid is derived, since the schedule functions are asked about
// step numbers alone.
CaseParameters scheduleCase(int sts, int latts, int nfile, int nfig) {
    CaseParameters cs;
    cs.sts = sts, cs.latts = latts, cs.nfile = nfile, cs.nfig = nfig;
    return cs;
}

// Lists the steps at which an output would really happen: outputsSkipped() is asked first, because
// the due functions alone do not rule out the start of a restart or steps after latts.
std::vector<int> stepsWhere(const CaseParameters& cs, bool (*due)(const CaseParameters&, int)) {
    std::vector<int> steps;
    // The loop runs 50 steps past latts so that a schedule that does not stop there is noticed.
    // With latts 250 and nfile 100, step 300 would then appear in the list.
    for (int ts = cs.sts; ts <= cs.latts + 50; ++ts)
        if (!outputsSkipped(cs, ts) && due(cs, ts)) steps.push_back(ts);
    return steps;
}

TEST(OutputSchedule, DumpAndFigureSteps) {
    struct Case {
        int sts, latts, nfile, nfig;
        std::vector<int> dumps, figures;
    };
    // Multiples of the interval are due, and so is latts itself: nfile 100 up to 250 gives 0, 100,
    // 200 and also 250. In the second row the figures fall on 300, a multiple of 150, and on 400,
    // the last step. When the first and last step coincide, as in the row with latts 0, the step
    // is listed once.
    const Case cases[] = {
        {0, 250, 100, 1000, {0, 100, 200, 250}, {0, 250}},
        // A restart does not rewrite the dump it started from.
        {200, 400, 100, 150, {300, 400}, {300, 400}},
        // 0 means never, apart from steps 0 and latts.
        {0, 120, 0, 0, {0, 120}, {0, 120}},
        {0, 30, 10, 0, {0, 10, 20, 30}, {0, 30}},
        {0, 0, 7, 7, {0}, {0}},
    };
    for (const Case& c : cases) {
        const CaseParameters cs = scheduleCase(c.sts, c.latts, c.nfile, c.nfig);
        EXPECT_EQ(stepsWhere(cs, isDumpStep), c.dumps) << "latts " << c.latts << " sts " << c.sts;
        EXPECT_EQ(stepsWhere(cs, isFigureStep), c.figures) << "latts " << c.latts;
    }
    const CaseParameters cs = scheduleCase(200, 400, 100, 100);
    // The start step is skipped for a restart but not for a fresh run: with sts 0 the table above
    // still expects step 0.
    EXPECT_TRUE(outputsSkipped(cs, 200));
    EXPECT_TRUE(outputsSkipped(cs, 401));
    EXPECT_FALSE(outputsSkipped(cs, 201));
}

class DumpTest : public WorkingFolderTest {};

// Records the figures asked for.
struct FigureRecorder : FigureSink {
    std::vector<std::pair<std::string, int>> saved;
    // Reports success without creating an image, so the tests can check which figures were
    // requested without drawing anything.
    bool saveFigure(const std::string& path, int quality) override {
        saved.emplace_back(path, quality);
        return true;
    }
};

TEST_F(DumpTest, RunOfOutputsWritesDumpFoldersWithTheModesFiles) {
    struct Case {
        const char* params;
        std::set<std::string> files;
    };
    const std::set<std::string> fluid = {"info.txt", "fields.xmf", "ufld.raw", "vfld.raw",
                                         "wfld.raw", "pfld.raw",   "yfld.raw", "bc.raw"};
    // Each mode adds to the common set and removes nothing: cmode 1 brings density and
    // temperature, and ageFlag 1 brings the age field.
    std::set<std::string> thermo = fluid, aged = fluid;
    thermo.insert({"rfld.raw", "tfld.raw"});
    aged.insert("afld.raw");
    const Case cases[] = {{"cmode 0\n", fluid}, {"cmode 1\n", thermo}, {"ageFlag 1\n", aged}};
    for (const Case& c : cases) {
        fs::remove_all("dump");
        fs::remove_all("figs");
        VizSettings viz;
        CaseParameters cs = test::deriveTestCase(
            std::string("nx 6\nny 4\nnz 1\nlatts 25\nnfile 10\nnfig 20\n") + c.params, &viz);
        TestFields f(cs);
        LogState logs;
        FigureRecorder figures;
        // The steps continue to 30 although latts is 25. Step 30 is a multiple of nfile 10, so a
        // dump there would show that the end of the run is ignored.
        for (int ts = 0; ts <= 30; ++ts) {
            f.fillPattern(ts);
            writeOutputs(cs, viz, logs, f.views, ts, ts * 0.5, &figures);
        }
        // Folder names are the step padded with zeros to eight digits, so that sorting by name is
        // sorting by time. Step 25 is present because it is latts.
        std::vector<std::string> expectedFolders = {"00000000", "00000010", "00000020",
                                                    "00000025"};
        std::vector<std::string> expectedEntries = expectedFolders;
        expectedEntries.push_back("fields.xmf");  // the run's collection
        EXPECT_EQ(listDirectory("./dump"), expectedEntries) << c.params;
        for (const std::string& folder : expectedFolders) {
            const std::vector<std::string> names = listDirectory("./dump/" + folder);
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.files) << c.params;
            for (const std::string& name : names) {
                if (name == "info.txt" || name == "fields.xmf") continue;
                // The raw files have no header: 6 x 4 x 1 nodes of 8 bytes make exactly 192 bytes.
                EXPECT_EQ(fileSize("./dump/" + folder + "/" + name), 6 * 4 * 8) << name;
            }
        }
        // With nfig 20 the figures fall on steps 0 and 20, and latts adds 25.
        ASSERT_EQ(figures.saved.size(), 3u);
        EXPECT_EQ(figures.saved[0], std::make_pair(std::string("./figs/00000000.jpg"), 80));
        EXPECT_EQ(figures.saved[1].first, "./figs/00000020.jpg");
        EXPECT_EQ(figures.saved[2].first, "./figs/00000025.jpg");
        // The recorder writes nothing to disk, so the folder must have been made by writeOutputs()
        // before it passed on the path.
        EXPECT_TRUE(isDirectory("./figs"));
        EXPECT_TRUE(fileExists("./input/viz.txt"));
    }
}

TEST_F(DumpTest, RawFilesHoldTheFieldsAndInfoTheState) {
    CaseParameters cs = test::deriveTestCase("nx 5\nny 3\nnz 2\nlx 1\nly 1\nlz 0.5\n");
    cs.deltat = 2.5e-3;
    TestFields f(cs);
    f.fillPattern(1);
    ASSERT_TRUE(writeDump(cs, f.views, 40, 1.25));
    const std::string raw = readFile("./dump/00000040/pfld.raw").value();
    // 30 nodes of 8 bytes are 240 bytes, which makes 29 the index of the last value compared
    // below.
    ASSERT_EQ(raw.size(), 5u * 3 * 2 * 8);
    double first, last;
    // The bytes are copied into doubles because a string's buffer need not be aligned for a
    // double, and reading it through a cast pointer is undefined behaviour.
    std::memcpy(&first, raw.data(), 8);
    std::memcpy(&last, raw.data() + raw.size() - 8, 8);
    EXPECT_EQ(first, f[kViewP].data[0]);
    EXPECT_EQ(last, f[kViewP].data[29]);
    const std::string bc = readFile("./dump/00000040/bc.raw").value();
    // bc.raw is compared with the display view, which serves as an output buffer for the dump.
    // That is why the round-trip test expects readDump() to leave this view alone.
    EXPECT_EQ(0, std::memcmp(bc.data(), f[kViewDisplay].data, bc.size()));
    EXPECT_EQ(readFile("./dump/00000040/info.txt").value(),
              "cmode:    0\n"
              "deltat:  2.500000e-03\n"
              "time:    1.250000e+00\n"
              "mesh:           5          3          2\n"
              "x0-x1(m):   0.000000e+00   1.000000e+00\n"
              "y0-y1(m):   0.000000e+00   1.000000e+00\n"
              "z0-z1(m):   0.000000e+00   5.000000e-01\n");
    // No temporaries are left beside the files.
    EXPECT_EQ(listDirectory("./dump/00000040").size(), 8u);
    // XDMF lists the slowest dimension first, so a grid with nx 5, ny 3 and nz 2 appears as "2 3
    // 5". Writing the counts in x, y, z order would make a viewer read the same bytes as a
    // different shape.
    const std::string xmf = readFile("./dump/00000040/fields.xmf").value();
    EXPECT_NE(xmf.find("Dimensions=\"2 3 5\" NumberType=\"Float\" Precision=\"8\" "
                       "Format=\"Binary\" Endian=\"Little\">pfld.raw</DataItem>"),
              std::string::npos);
    EXPECT_NE(xmf.find(">bc.raw<"), std::string::npos);
    // With cmode 0 no temperature file is written, so the description must not refer to one.
    EXPECT_EQ(xmf.find("tfld.raw"), std::string::npos);
}

// How often a text occurs.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search moves on by one character, not by the length of the match, so overlapping hits
    // count too: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// dump/fields.xmf is one temporal collection of the complete dumps, each grid with its time,
// its files under its folder and the velocity joined into one vector.
TEST_F(DumpTest, RunCollectionListsEveryCompleteDumpAsATimeStep) {
    CaseParameters cs = test::deriveTestCase("nx 6\nny 4\nnz 1\nlx 1\nly 0.5\ncmode 1\n");
    TestFields f(cs);
    // writeDump() also brings dump/fields.xmf up to date: the collection read below exists without
    // a separate call to writeRunXdmf().
    ASSERT_TRUE(writeDump(cs, f.views, 0, 0.0));
    ASSERT_TRUE(writeDump(cs, f.views, 10, 2.5));
    ASSERT_TRUE(writeDump(cs, f.views, 20, 5.0));
    std::string xmf = readFile("./dump/fields.xmf").value();
    EXPECT_NE(xmf.find("<Grid Name=\"run\" GridType=\"Collection\" CollectionType=\"Temporal\">"),
              std::string::npos);
    EXPECT_EQ(occurrences(xmf, "GridType=\"Uniform\""), 3u);
    const std::size_t g0 = xmf.find("<Grid Name=\"step 00000000\""),
                      g10 = xmf.find("<Grid Name=\"step 00000010\""),
                      g20 = xmf.find("<Grid Name=\"step 00000020\"");
    // npos is the largest size_t, so a missing first or second grid already breaks the order. A
    // missing third one would pass it, hence the extra check.
    ASSERT_TRUE(g0 < g10 && g10 < g20 && g20 != std::string::npos) << xmf;
    // The first Time element after the start of step 10 must be at the same position as the value
    // 2.5, which ties the time to its own step and not just to the file.
    EXPECT_EQ(xmf.find("<Time Value=\"2.500000000e+00\"/>"), xmf.find("<Time", g10));
    // Spacings from info.txt: 1/5 and 0.5/3; the one z node takes the x spacing.
    EXPECT_NE(xmf.find(">0.20000000000000001 0.16666666666666666 0.20000000000000001<"),
              std::string::npos);
    EXPECT_NE(xmf.find(">00000010/tfld.raw</DataItem>"), std::string::npos);
    EXPECT_NE(xmf.find("<Attribute Name=\"T\" AttributeType=\"Scalar\""), std::string::npos);
    EXPECT_EQ(occurrences(xmf, "<Attribute Name=\"velocity\" AttributeType=\"Vector\" "
                               "Center=\"Node\">"),
              3u);
    // Searching from g20 picks the velocity of the last grid, so the paths below must carry the
    // folder 00000020.
    const std::size_t vector = xmf.find("Name=\"velocity\"", g20);
    // The joined item has the node counts nz, ny, nx followed by 3 for the components. The file
    // names include the dump's folder because the collection lies one level above it.
    const std::string joined =
        "<DataItem ItemType=\"Function\" Function=\"JOIN($0, $1, $2)\" Dimensions=\"1 4 6 3\">\n"
        "            <DataItem Dimensions=\"1 4 6\" NumberType=\"Float\" Precision=\"8\" "
        "Format=\"Binary\" Endian=\"Little\">00000020/ufld.raw</DataItem>\n"
        "            <DataItem Dimensions=\"1 4 6\" NumberType=\"Float\" Precision=\"8\" "
        "Format=\"Binary\" Endian=\"Little\">00000020/vfld.raw</DataItem>\n"
        "            <DataItem Dimensions=\"1 4 6\" NumberType=\"Float\" Precision=\"8\" "
        "Format=\"Binary\" Endian=\"Little\">00000020/wfld.raw</DataItem>\n"
        "          </DataItem>\n";
    // Equal positions mean that the joined item is the first DataItem inside the velocity
    // attribute. Indentation is part of the compared text, so a change to the layout of the file
    // has to be repeated here.
    EXPECT_EQ(xmf.find(joined, vector), xmf.find("<DataItem", vector)) << xmf.substr(vector, 900);
    // The dump's own description joins the velocity too, with names relative to its folder.
    const std::string own = readFile("./dump/00000010/fields.xmf").value();
    EXPECT_NE(own.find("Function=\"JOIN($0, $1, $2)\""), std::string::npos);
    EXPECT_NE(own.find(">ufld.raw</DataItem>"), std::string::npos);

    // A folder without info.txt is no time step; the collection is rewritten whole, with no
    // temporary left beside it.
    std::remove("./dump/00000010/info.txt");
    // Deleting info.txt by hand updates nothing, so the collection is rewritten explicitly. The
    // raw files of step 10 are still in place, which shows that info.txt alone decides.
    ASSERT_TRUE(writeRunXdmf());
    xmf = readFile("./dump/fields.xmf").value();
    EXPECT_EQ(occurrences(xmf, "GridType=\"Uniform\""), 2u);
    EXPECT_EQ(xmf.find("00000010"), std::string::npos);
    const std::string tail = "    </Grid>\n  </Domain>\n</Xdmf>\n";
    // The new text is shorter than the old one by a whole grid, so an ending with exactly these
    // closing tags also shows that nothing of the old text remains behind it.
    EXPECT_EQ(xmf.substr(xmf.size() - tail.size()), tail);
    for (const std::string& name : listDirectory("./dump"))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    // Folders without info.txt are renamed, not deleted. The renamed folder still has no info.txt,
    // yet a second call must leave it alone, otherwise it would gain another suffix at each start.
    const std::vector<SetAsideDump> aside = setAsideIncompleteDumps();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].from, "./dump/00000010");
    EXPECT_EQ(aside[0].to, "./dump/00000010.incomplete");
    EXPECT_TRUE(isDirectory("./dump/00000010.incomplete"));
    EXPECT_TRUE(setAsideIncompleteDumps().empty());
}

TEST_F(DumpTest, ReadDumpRoundTripsOnTheSameGrid) {
    CaseParameters cs = test::deriveTestCase("nx 6\nny 5\nnz 1\nageFlag 1\ncmode 1\n");
    cs.deltat = 4e-4;
    TestFields f(cs);
    f.fillPattern(3);
    ASSERT_TRUE(writeDump(cs, f.views, 10, 7.5));
    TestFields g(cs);
    double time = 0;
    // Another value is put in first, so that finding 4e-4 afterwards proves that readDump() took
    // it from info.txt and stored it in the case.
    cs.deltat = 1;
    ASSERT_EQ(readDump(cs, 10, g.views, time), 1);
    EXPECT_DOUBLE_EQ(time, 7.5);
    EXPECT_DOUBLE_EQ(cs.deltat, 4e-4);
    // On the same grid the doubles pass through the file unchanged, so the comparison is exact.
    // ASSERT stops at the first difference instead of reporting each node.
    for (int k : {kViewRho, kViewU, kViewV, kViewW, kViewP, kViewT, kViewY, kViewAge})
        for (std::size_t n = 0; n < g[k].size(); ++n)
            ASSERT_EQ(g[k].data[n], f[k].data[n]) << "view " << k;
    // The output buffer is not read back.
    EXPECT_EQ(g[kViewDisplay].data[0], 0.0);
}

// Fields that store some planes of the grid (a rank's slab) take exactly those values of the
// dump, on the same grid and through interpolation from another grid; nothing is written
// beyond them (the address sanitizer would catch it).
TEST_F(DumpTest, ReadDumpIntoFieldsThatStorePartOfTheGrid) {
    CaseParameters cs = test::deriveTestCase("nx 6\nny 5\nnz 7\ncmode 1\n");
    TestFields whole(cs);
    whole.fillPattern(2);
    ASSERT_TRUE(writeDump(cs, whole.views, 10, 1.5));
    // This grid has 2n - 1 nodes in each direction of the first, so its read has to interpolate,
    // while the loop's first target takes the values directly.
    CaseParameters other = test::deriveTestCase("nx 11\nny 9\nnz 13\ncmode 1\n");
    for (CaseParameters* target : {&cs, &other}) {
        TestFields expected(*target), part(*target);
        const std::size_t plane = std::size_t(target->nx) * target->ny;
        // The end is exclusive: planes 2, 3 and 4 in z are stored. On the first grid a plane has 6
        // x 5 = 30 nodes, so the range is 60 to 150.
        const StoredRange range{2 * plane, 5 * plane};
        for (int k = 0; k < kNumFieldViews; ++k)
            if (part.owned[k]) {
                part.owned[k] = std::make_unique<Field3D>(target->nx, target->ny, target->nz,
                                                          std::span<const ThreadBlock>{}, range);
                // The assignment to owned has just destroyed the full-size field, so the view has
                // to be pointed at the new one before anything uses it.
                part.views.view[k] = part.owned[k].get();
            }
        double time = 0;
        ASSERT_EQ(readDump(*target, 10, expected.views, time), 1);
        // The slab is compared with a full read of the same dump, so the expected values hold for
        // the direct and the interpolated case alike.
        ASSERT_EQ(readDump(*target, 10, part.views, time), 1);
        EXPECT_DOUBLE_EQ(time, 1.5);
        for (int k : {kViewRho, kViewU, kViewV, kViewW, kViewP, kViewT, kViewY}) {
            // Makes sure that the fields really store a part; with full-size fields the comparison
            // would pass without testing anything.
            ASSERT_FALSE(part[k].whole());
            // data is indexed with the node number of the whole grid even though just this range
            // is stored, so n must stay within it.
            for (std::size_t n = range.begin; n < range.end; ++n)
                ASSERT_EQ(part[k].data[n], expected[k].data[n]) << "view " << k << " at " << n;
        }
    }
}

// Each failure leaves every field at its previous value.
TEST_F(DumpTest, ReadDumpFailuresChangeNoField) {
    struct Case {
        const char* what;
        // A plain function pointer accepts only lambdas without captures. The helpers infoWith and
        // rawWith are therefore static, since a lambda can use a static variable without capturing
        // it.
        void (*spoil)();
        int result;
        const char* reason = nullptr;  // in dumpLoadProblem's text
    };
    // info.txt with its deltat or time line replaced.
    static const auto infoWith = [](const char* label, const char* value) {
        std::string info = readFile("./dump/00000010/info.txt").value();
        const std::size_t at = info.find(label);
        // The line break is not replaced, so the file keeps its seven lines and just the one value
        // is different.
        const std::size_t end = info.find('\n', at);
        info.replace(at, end - at, std::string(label) + "  " + value);
        writeFileAtomic("./dump/00000010/info.txt", info);
    };
    // A raw file with one value replaced.
    static const auto rawWith = [](const char* name, std::size_t index, double value) {
        const std::string path = std::string("./dump/00000010/") + name;
        std::string raw = readFile(path).value();
        // index counts values, not bytes: value 7 starts at byte 56.
        std::memcpy(&raw[index * sizeof(double)], &value, sizeof value);
        writeFileAtomic(path, raw);
    };
    // Rows without a reason check the return value and the untouched fields alone. On the 6 x 5
    // grid, index 7 is 1 + 6 * 1, which is the node (1, 1, 0) in the expected message, and 29 is
    // the last node of the file.
    const Case cases[] = {
        // A restart must not trust a stored time step or time it cannot run with.
        {"negative deltat", [] { infoWith("deltat:", "-1.000000e-03"); }, -1, "deltat -0.001 s"},
        {"zero deltat", [] { infoWith("deltat:", "0.000000e+00"); }, -1, "deltat 0 s"},
        {"huge deltat", [] { infoWith("deltat:", "1.000000e+300"); }, -1, "deltat 1e+300 s"},
        {"NaN deltat", [] { infoWith("deltat:", "nan"); }, -1, "deltat nan s"},
        {"negative time", [] { infoWith("time:", "-2.000000e+00"); }, -1, "time -2 s"},
        {"infinite time", [] { infoWith("time:", "inf"); }, -1, "time inf s"},
        {"NaN in ufld.raw", [] { rawWith("ufld.raw", 7, std::nan("")); }, -1,
         "ufld.raw holds a value that is not a finite number (NaN or infinite) at node (1, 1, 0)"},
        {"infinity in pfld.raw", [] { rawWith("pfld.raw", 29, HUGE_VAL); }, -1,
         "pfld.raw holds a value that is not a finite number"},
        {"missing info.txt", [] { fs::remove("./dump/00000010/info.txt"); }, -1},
        {"missing folder", [] { fs::remove_all("./dump/00000010"); }, -1},
        {"extent mismatch",
         [] {
             // The stored height of 1.1 against 1.0 is far outside the extent tolerance. If the
             // layout of info.txt changes, find() returns npos and replace() throws, so the test
             // stops instead of going on with an undamaged dump.
             std::string info = readFile("./dump/00000010/info.txt").value();
             const std::string line = "y0-y1(m):   0.000000e+00   1.000000e+00";
             info.replace(info.find(line), line.size(), "y0-y1(m):   0.000000e+00   1.100000e+00");
             writeFileAtomic("./dump/00000010/info.txt", info);
         },
         -1},
        {"truncated pfld.raw (after ufld in the order)",
         [] {
             // One value is missing at the end. ufld.raw is still good, so a reader that fills
             // fields while it goes through the files would already have changed the velocity when
             // it meets the error. All files have to be checked before the first field is written.
             std::string raw = readFile("./dump/00000010/pfld.raw").value();
             raw.resize(raw.size() - 8);
             writeFileAtomic("./dump/00000010/pfld.raw", raw);
         },
         -1},
        {"overlong ufld.raw",
         [] {
             // The size must match exactly: a file that holds the right values first and more
             // after them is refused as well.
             std::string raw = readFile("./dump/00000010/ufld.raw").value();
             writeFileAtomic("./dump/00000010/ufld.raw", raw + raw);
         },
         -1},
    };
    for (const Case& c : cases) {
        // The previous case damaged its dump on disk, so each case starts from a newly written
        // one.
        fs::remove_all("dump");
        CaseParameters cs = test::deriveTestCase("nx 6\nny 5\nnz 1\n");
        TestFields stored(cs);
        stored.fillPattern(1);
        ASSERT_TRUE(writeDump(cs, stored.views, 10, 2.0));
        c.spoil();
        TestFields f(cs);
        // The dump holds pattern 1, while f and before both start with pattern 9. A value that
        // slips through from the dump is therefore visible as a difference between the two.
        f.fillPattern(9);
        TestFields before(cs);
        before.fillPattern(9);
        double time = -1;
        EXPECT_EQ(readDump(cs, 10, f.views, time), c.result) << c.what;
        if (c.reason) {
            EXPECT_NE(dumpLoadProblem(cs, 10).find(c.reason), std::string::npos)
                << c.what << ": " << dumpLoadProblem(cs, 10);
        }
        for (int k = 0; k < kNumFieldViews; ++k) {
            // A view is null where the case does not have that field, so it must be tested before
            // use.
            if (!f.views[k]) continue;
            for (std::size_t n = 0; n < f[k].size(); ++n)
                ASSERT_EQ(f[k].data[n], before[k].data[n]) << c.what << ", view " << k;
        }
    }
}

// A raw file that is absent is treated differently from one with the wrong size: the read
// succeeds, the field concerned keeps its values and the others are loaded.
TEST_F(DumpTest, MissingRawFileIsSkipped) {
    CaseParameters cs = test::deriveTestCase("nx 6\nny 5\nnz 1\n");
    TestFields stored(cs);
    stored.fillPattern(1);
    ASSERT_TRUE(writeDump(cs, stored.views, 10, 2.0));
    fs::remove("./dump/00000010/vfld.raw");
    TestFields f(cs);
    f.fillPattern(9);
    const double vBefore = f[kViewV].data[4];
    double time = 0;
    ASSERT_EQ(readDump(cs, 10, f.views, time), 1);
    EXPECT_EQ(f[kViewV].data[4], vBefore);
    EXPECT_EQ(f[kViewU].data[4], stored[kViewU].data[4]);
    EXPECT_EQ(f[kViewP].data[4], stored[kViewP].data[4]);
}

TEST_F(DumpTest, ReadDumpInterpolatesAnotherGridAndAnotherMode) {
    // A constant-density dump on a 11 x 6 grid read into a thermo-fluid 21 x 11 case.
    CaseParameters coarse = test::deriveTestCase("nx 11\nny 6\nnz 1\nlx 2\nly 1\n");
    TestFields stored(coarse);
    // The field x + 10y is linear, so interpolation reproduces it apart from rounding. Fine node 1
    // at x = 0.1 lies halfway between the coarse nodes at 0 and 0.2 and gets 0.1 in the bottom
    // row.
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 11; ++i) stored[kViewU](i, j, 0) = coarse.xCoord[i] + 10 * coarse.yCoord[j];
    ASSERT_TRUE(writeDump(coarse, stored.views, 30, 3.0));

    CaseParameters fine = test::deriveTestCase("nx 21\nny 11\nnz 1\nlx 2\nly 1\ncmode 1\n");
    TestFields f(fine);
    // The dump comes from a case without temperature and density files. Giving both fields known
    // values here lets the end of the test see that they were kept and not reset to zero.
    f[kViewT].fill(300);
    f[kViewRho].fill(1.16);
    double time = 0;
    ASSERT_EQ(readDump(fine, 30, f.views, time), 1);
    for (int j = 0; j < 11; ++j)
        for (int i = 0; i < 21; ++i)
            EXPECT_NEAR(f[kViewU](i, j, 0), fine.xCoord[i] + 10 * fine.yCoord[j], 1e-12);
    // rfld.raw and tfld.raw are absent: density and temperature keep their values.
    EXPECT_EQ(f[kViewT](3, 3, 0), 300);
    EXPECT_EQ(f[kViewRho](3, 3, 0), 1.16);
}

// A dump that fails part-way is not a dump: the older one stays the newest that loads.
TEST_F(DumpTest, InterruptedDumpLeavesNoInfoAndThePreviousDumpLoads) {
    CaseParameters cs = test::deriveTestCase("nx 6\nny 5\nnz 1\nlatts 100\nnfile 10\n");
    TestFields f(cs);
    f.fillPattern(1);
    ASSERT_TRUE(writeDump(cs, f.views, 10, 1.0));
    ASSERT_TRUE(writeDump(cs, f.views, 20, 2.0));
    // Block the temporary of pfld.raw in folder 20 so that rewriting that dump fails there.
    const std::string blocker = "./dump/00000020/pfld.raw.tmp" + std::to_string(::getpid());
    // The blocker is a directory with something in it: it cannot be opened for writing as a file,
    // and a simple remove would fail on it too. Its name has to follow the scheme of the temporary
    // files, target name, ".tmp" and process id, or the write would succeed.
    fs::create_directories(blocker + "/x");
    f.fillPattern(2);
    EXPECT_FALSE(writeDump(cs, f.views, 20, 2.0));
    // With the obstacle gone, what keeps step 20 from loading below is the state that the failed
    // write left behind.
    fs::remove_all(blocker);
    // Step 20 was complete before, so the failed rewrite must have withdrawn it. Some of its files
    // may already hold the second pattern and others still the first, and such a mixture must not
    // load as one state.
    EXPECT_FALSE(dumpExists(20));
    double time = 0;
    EXPECT_EQ(readDump(cs, 20, f.views, time), -1);
    EXPECT_TRUE(dumpExists(10));
    EXPECT_EQ(readDump(cs, 10, f.views, time), 1);
    EXPECT_DOUBLE_EQ(time, 1.0);
}

TEST_F(DumpTest, RestartStepWritesNothing) {
    VizSettings viz;
    CaseParameters cs = test::deriveTestCase("nx 6\nny 5\nnz 1\nsts 20\nlatts 40\nnfile 10\n", &viz);
    TestFields f(cs);
    LogState logs;
    FigureRecorder figures;
    // Step 20 is a multiple of nfile 10, but it is also the start step of this restart. Nothing at
    // all is written then, neither a log line nor viz.txt, so the dump the run started from stays
    // as it was.
    const OutputReport at20 = writeOutputs(cs, viz, logs, f.views, 20, 0, &figures);
    EXPECT_FALSE(at20.dump || at20.figure || at20.logLine || at20.vizSaved);
    EXPECT_FALSE(fileExists("./dump/00000020"));
    EXPECT_FALSE(fileExists("./input/viz.txt"));
    const OutputReport at30 = writeOutputs(cs, viz, logs, f.views, 30, 0, &figures);
    // The report has separate flags for a dump and for its failure, so both are checked, and
    // dumpExists() then confirms the result on disk.
    EXPECT_TRUE(at30.dump && !at30.dumpFailed);
    EXPECT_TRUE(dumpExists(30));
}

}  // namespace
}  // namespace rv
