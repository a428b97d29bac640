#include "output/logs.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "boundary/boundary_data.h"
#include "output/dump.h"
#include "output_fixture.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using test::TestFields;
using test::WorkingFolderTest;

class LogsTest : public WorkingFolderTest {};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

TEST_F(LogsTest, ProbeLogHeaderAndLineInTheFluidMode) {
    VizSettings viz;
    CaseParameters cs = test::deriveTestCase("nx 5\nny 5\nnz 1\nlx 1\nly 1\nrhoW 1.2\n", &viz);
    TestFields f(cs);
    f[kViewU].fill(2.0);
    f[kViewP].fill(-3.5);
    LogState logs;
    viz.numProbes = 1;
    viz.probeRecordInterval = 10;
    logs.probePosition[0] = {0.5f, 0.25f, 0.0f};
    fs::create_directories("dump");
    EXPECT_TRUE(writeProbeLog(cs, viz, logs, f.views, 0, 0.0));
    EXPECT_EQ(readFile("./dump/probe_000_ascii.dat").value(),
              "          ts      time(s)         x(m)         y(m)         z(m)  rho(kg/m^3)"
              "       u(m/s)       v(m/s)       w(m/s)         T(K)       massfr       age(s)"
              "       dP(Pa)\n"
              "           0  0.00000e+00  5.00000e-01  2.50000e-01  0.00000e+00  1.20000e+00"
              "  2.00000e+00  0.00000e+00  0.00000e+00  0.00000e+00  0.00000e+00  0.00000e+00"
              " -3.50000e+00\n");
}

// A log that cannot be written is skipped and noted with its cause; writeOutputs hands the
// note on in its report once.
TEST_F(LogsTest, UnwritableLogIsNotedWithItsCause) {
    VizSettings viz;
    CaseParameters cs = test::deriveTestCase("nx 5\nny 5\nnz 1\nlatts 20\n", &viz);
    TestFields f(cs);
    LogState logs;
    viz.numProbes = 2;
    viz.probeRecordInterval = 10;
    logs.probePosition[0] = logs.probePosition[1] = {0.5f, 0.5f, 0.0f};
    fs::create_directories("dump/probe_001_ascii.dat");  // a folder in the way
    EXPECT_TRUE(writeProbeLog(cs, viz, logs, f.views, 0, 0.0));
    EXPECT_TRUE(fileExists("./dump/probe_000_ascii.dat"));
    ASSERT_EQ(logs.failures.size(), 1u);
    // The path as the writer opened it ("%s/probe_%03d_ascii.dat" with "./dump/").
    EXPECT_EQ(logs.failures[0].path, "./dump//probe_001_ascii.dat");
    EXPECT_EQ(logs.failures[0].text(), "cannot write ./dump//probe_001_ascii.dat: Is a directory");
    const OutputReport report = writeOutputs(cs, viz, logs, f.views, 10, 1.0, nullptr);
    ASSERT_EQ(report.logFailures.size(), 2u);  // the one of step 0 and the one of step 10
    EXPECT_TRUE(logs.failures.empty());
}

TEST_F(LogsTest, ProbeLinesFollowTheIntervalNeverPastLattsNorAtTheRestartStep) {
    struct Case {
        int sts, latts;
        std::vector<int> steps;
    };
    const Case cases[] = {{0, 30, {0, 10, 20, 30}}, {10, 35, {20, 30}}};
    for (const Case& c : cases) {
        fs::remove_all("dump");
        VizSettings viz;
        CaseParameters cs = test::deriveTestCase("nx 5\nny 5\nnz 1\n", &viz);
        cs.sts = c.sts, cs.latts = c.latts;
        TestFields f(cs);
        LogState logs;
        viz.numProbes = 1;
        viz.probeRecordInterval = 10;
        logs.probePosition[0] = {0.5f, 0.5f, 0.0f};
        std::vector<int> written;
        for (int ts = c.sts; ts <= 50; ++ts)
            if (writeProbeLog(cs, viz, logs, f.views, ts, ts * 0.1)) written.push_back(ts);
        EXPECT_EQ(written, c.steps);
        const std::vector<std::string> text = lines(readFile("./dump/probe_000_ascii.dat").value());
        ASSERT_EQ(text.size(), c.steps.size() + 1);
        EXPECT_EQ(words(text[0])[0], "ts");
        EXPECT_EQ(words(text.back())[0], std::to_string(c.steps.back()));
    }
}

TEST_F(LogsTest, ProbeLogIsTruncatedAtStepZeroAndAppendedWithANewHeaderPerRun) {
    VizSettings viz;
    CaseParameters cs = test::deriveTestCase("nx 5\nny 5\nnz 1\nlatts 100\n", &viz);
    TestFields f(cs);
    viz.numProbes = 1;
    viz.probeRecordInterval = 10;
    fs::create_directories("dump");
    writeFileAtomic("./dump/probe_000_ascii.dat", "old run\n");
    {
        LogState logs;
        logs.probePosition[0] = {0.5f, 0.5f, 0.0f};
        writeProbeLog(cs, viz, logs, f.views, 0, 0);
        writeProbeLog(cs, viz, logs, f.views, 10, 0);
    }
    EXPECT_EQ(lines(readFile("./dump/probe_000_ascii.dat").value()).size(), 3u);
    LogState restarted;
    restarted.probePosition[0] = {0.5f, 0.5f, 0.0f};
    writeProbeLog(cs, viz, restarted, f.views, 20, 0);
    const auto text = lines(readFile("./dump/probe_000_ascii.dat").value());
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(words(text[3])[0], "ts");
    EXPECT_EQ(words(text[4])[0], "20");
}

TEST_F(LogsTest, PrepareLogsRestoresProbesFromTheirLastLines) {
    struct Case {
        const char* what;
        bool second;            // probe_001 exists
        float secondX;          // its x
        int numProbes;          // count afterwards
        LogVec3 first, secondPos;
    };
    const Case cases[] = {
        {"both present", true, 0.75f, 2, {0.25f, 0.5f, 0}, {0.75f, 0.5f, 0}},
        {"001 missing", false, 0, 0, kUnsetProbe, kUnsetProbe},
        {"001 outside", true, 1.5f, 0, kUnsetProbe, kUnsetProbe},
        // Every comparison with NaN is false: it must be refused, not kept.
        {"001 NaN", true, std::numeric_limits<float>::quiet_NaN(), 0, kUnsetProbe, kUnsetProbe},
        {"001 infinite", true, std::numeric_limits<float>::infinity(), 0, kUnsetProbe, kUnsetProbe},
    };
    for (const Case& c : cases) {
        fs::remove_all("dump");
        VizSettings viz;
        CaseParameters cs = test::deriveTestCase("nx 5\nny 5\nnz 1\nlx 1\nly 1\n", &viz);
        TestFields f(cs);
        viz.numProbes = 2;
        viz.probeRecordInterval = 10;
        LogState writer;
        writer.probePosition[0] = {0.1f, 0.1f, 0.0f};
        writer.probePosition[1] = {0.2f, 0.2f, 0.0f};
        writeProbeLog(cs, viz, writer, f.views, 0, 0);
        writer.probePosition[0] = {0.25f, 0.5f, 0.0f};
        writer.probePosition[1] = {c.secondX, 0.5f, 0.0f};
        writeProbeLog(cs, viz, writer, f.views, 10, 0);
        if (!c.second) fs::remove(probeLogPath(1));

        LogState logs;
        prepareLogs(cs, viz, logs);
        EXPECT_EQ(viz.numProbes, c.numProbes) << c.what;
        EXPECT_EQ(logs.probePosition[0], c.first) << c.what;
        EXPECT_EQ(logs.probePosition[1], c.secondPos) << c.what;
    }
}

// The log keeps six digits: a probe on the domain's far edge prints just beyond it (lx with
// seven digits) and must come back on the edge, at this restart and every later one.
TEST_F(LogsTest, ProbeOnTheDomainEdgeSurvivesRestarts) {
    VizSettings viz;
    CaseParameters cs = test::deriveTestCase("nx 5\nny 5\nnz 1\nlx 0.1234567\nly 1\n", &viz);
    TestFields f(cs);
    viz.numProbes = 1;
    viz.probeRecordInterval = 10;
    LogState logs;
    logs.probePosition[0] = {static_cast<float>(cs.lx), 1.0f, 0.0f};
    for (int restart = 0; restart < 3; ++restart) {
        fs::remove_all("dump");
        writeProbeLog(cs, viz, logs, f.views, 0, 0);
        LogState restored;
        prepareLogs(cs, viz, restored);
        ASSERT_EQ(viz.numProbes, 1) << restart;
        EXPECT_EQ(restored.probePosition[0][0], static_cast<float>(cs.lx)) << restart;
        EXPECT_EQ(restored.probePosition[0][1], 1.0f) << restart;
        logs.probePosition = restored.probePosition;
    }
}

TEST_F(LogsTest, ForceLogHeaderAndLineColumns) {
    VizSettings viz;
    CaseParameters cs = test::deriveTestCase("nx 5\nny 5\nnz 1\n", &viz);
    viz.showForce = true;
    viz.numRecForce = 1;
    viz.forceRecInterval = 10;
    LogState logs;
    logs.forceBits[1] = true;
    logs.force[1] = {1.5f, -100.0f, 0.0f};
    logs.moment[1] = {0.0f, 0.0f, 2.0f};
    fs::create_directories("dump");
    EXPECT_TRUE(writeForceLog(cs, viz, logs, 0, 0.0));
    EXPECT_FALSE(writeForceLog(cs, viz, logs, 5, 0.0));
    const auto text = lines(readFile(kForceLogPath).value());
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].substr(0, 26 + 18 * 2),
              "          ts      time(s)        Black_flag         Blue_flag ");
    EXPECT_NE(text[0].find("Non-Preset_flag        Black_Fx(N)        Black_Fy(N)        Black_Fz(N)"
                           "       Black_Mx(Nm)       Black_My(Nm)       Black_Mz(Nm) "
                           "        Blue_Fx(N) "),
              std::string::npos);
    EXPECT_NE(text[0].find("  Non-Preset_Mz(Nm) "), std::string::npos);
    EXPECT_EQ(words(text[0]).size(), 2u + 9 + 54);
    EXPECT_EQ(text[1].substr(0, 26 + 18 * 2),
              "           0  0.00000e+00                 1                 0 ");
    EXPECT_NE(text[1].find("        1.50000e+00       -1.00000e+02        0.00000e+00"
                           "        0.00000e+00        0.00000e+00        2.00000e+00 "),
              std::string::npos);
    EXPECT_EQ(words(text[1]).size(), 2u + 9 + 54);
    EXPECT_EQ(text[1].back(), ' ');
}

TEST_F(LogsTest, ForceAndHeatLogsNeedTheirSwitchAndACount) {
    VizSettings viz;
    CaseParameters cs = test::deriveTestCase("nx 5\nny 5\nnz 1\n", &viz);
    LogState logs;
    viz.forceRecInterval = viz.heatLossRecInterval = 10;
    viz.showForce = false, viz.numRecForce = 1;
    viz.showHeatLoss = true, viz.numRecHeatLoss = 0;
    EXPECT_FALSE(writeForceLog(cs, viz, logs, 10, 0));
    EXPECT_FALSE(writeHeatLossLog(cs, viz, logs, 10, 0));
    viz.showForce = true, viz.forceRecInterval = 0;
    EXPECT_FALSE(writeForceLog(cs, viz, logs, 10, 0));
    EXPECT_FALSE(fileExists(kForceLogPath));
}

TEST_F(LogsTest, HeatLossLogColumns) {
    VizSettings viz;
    CaseParameters cs = test::deriveTestCase("nx 5\nny 5\nnz 1\ncmode 1\n", &viz);
    viz.showHeatLoss = true;
    viz.numRecHeatLoss = 1;
    viz.heatLossRecInterval = 5;
    LogState logs;
    logs.heatBits[8] = true;
    logs.heat[8] = 12.5;
    fs::create_directories("dump");
    EXPECT_TRUE(writeHeatLossLog(cs, viz, logs, 5, 0.5));
    const auto text = lines(readFile(kHeatLossLogPath).value());
    ASSERT_EQ(text.size(), 2u);
    EXPECT_NE(text[0].find("         STL_flag   Non-Preset_flag        Black_heatLoss(W/m^2) "),
              std::string::npos);
    EXPECT_EQ(words(text[0]).size(), 2u + 9 + 9);
    const auto w = words(text[1]);
    ASSERT_EQ(w.size(), 2u + 9 + 9);
    EXPECT_EQ(w[0], "5");
    EXPECT_EQ(w[2 + 7], "1");  // STL bit
    EXPECT_EQ(w[2 + 9 + 7], "1.25000e+01");
}

TEST_F(LogsTest, PrepareLogsRestoresRecordBitsFromTheLastLine) {
    VizSettings viz;
    CaseParameters cs = test::deriveTestCase("nx 5\nny 5\nnz 1\n", &viz);
    viz.showForce = true;
    viz.numRecForce = 1;
    viz.forceRecInterval = 10;
    fs::create_directories("dump");
    LogState writer;
    writer.forceBits[1] = true;
    writeForceLog(cs, viz, writer, 0, 0);
    writer.forceBits[1] = false;
    writer.forceBits[3] = writer.forceBits[9] = true;
    writeForceLog(cs, viz, writer, 10, 0);

    LogState logs;
    prepareLogs(cs, viz, logs);
    EXPECT_EQ(viz.numRecForce, 2);
    EXPECT_FALSE(logs.forceBits[1]);
    EXPECT_TRUE(logs.forceBits[3]);
    EXPECT_TRUE(logs.forceBits[9]);
    EXPECT_FALSE(logs.forceHeaderWritten);

    // No heat log: its count is reset.
    viz.showHeatLoss = true;
    viz.numRecHeatLoss = 3;
    prepareLogs(cs, viz, logs);
    EXPECT_EQ(viz.numRecHeatLoss, 0);
}

TEST(BodyForce, FlatPlateUnderUniformPressure) {
    const CaseParameters cs = test::deriveTestCase("nx 11\nny 11\nnz 1\nlx 2\nly 2\n");
    Field3D p(cs.nx, cs.ny, cs.nz);
    p.fill(100.0);
    BoundaryData bd;
    bd.outlines[1].pointX = {0.0f, 1.0f};
    bd.outlines[1].pointY = {0.0f, 0.0f};
    bd.outlines[1].referencePoint = {0.0f, 0.0f};
    const ForceMoment fm = bodyForce(cs, p, bd, 1);
    EXPECT_FLOAT_EQ(fm.force[0], 0.0f);
    EXPECT_FLOAT_EQ(fm.force[1], -100.0f);
    EXPECT_FLOAT_EQ(fm.force[2], 0.0f);
    // The force acts at x = 0.5 from the reference point: Mz = 0.5 · (−100).
    EXPECT_FLOAT_EQ(fm.moment[2], -50.0f);
    // A degenerate segment adds nothing.
    bd.outlines[1].pointX.insert(bd.outlines[1].pointX.end(), {0.5f, 0.5f});
    bd.outlines[1].pointY.insert(bd.outlines[1].pointY.end(), {0.5f, 0.5f});
    EXPECT_FLOAT_EQ(bodyForce(cs, p, bd, 1).force[1], -100.0f);
    EXPECT_FALSE(std::isnan(bodyForce(cs, p, bd, 1).force[0]));
}

TEST(BodyForce, TriangleIn3DUsesTheMirroredZ) {
    const CaseParameters cs = test::deriveTestCase("nx 5\nny 5\nnz 5\nlx 1\nly 1\nlz 1\n");
    Field3D p(cs.nx, cs.ny, cs.nz);
    // Pressure rises with z; the triangle sits at stored z 0.75, i.e. at z = 0.25.
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i) p(i, j, k) = 400.0 * cs.zCoord[k];
    BoundaryData bd;
    SurfaceTriangle t;
    t.vertex = {{{0, 0, 0.75f}, {1, 0, 0.75f}, {0, 1, 0.75f}}};
    t.centre = {1.0f / 3, 1.0f / 3, 0.75f};
    t.normal = {0, 0, 1};
    bd.surfaces[8].triangles.push_back(t);
    bd.surfaces[8].referencePoint = {0, 0, 0.75f};
    const ForceMoment fm = bodyForce(cs, p, bd, 8);
    // s = −100 · 0.5; n = (0, 0, −1): F = (0, 0, 50).
    EXPECT_NEAR(fm.force[2], 50.0f, 1e-4);
    EXPECT_NEAR(fm.force[0], 0.0f, 1e-6);
    // r = (1/3, 1/3, 0): M = r × F = (50/3, −50/3, 0).
    EXPECT_NEAR(fm.moment[0], 50.0f / 3, 1e-4);
    EXPECT_NEAR(fm.moment[1], -50.0f / 3, 1e-4);
}

TEST(HeatLoss, SpecificHeatBranchesMeetNear590K) {
    EXPECT_NEAR(specificHeat(300), 1004.64, 0.01);
    EXPECT_NEAR(specificHeat(589.999), specificHeat(590.0), 1.0);
    EXPECT_NEAR(specificHeat(1000), 1140.74, 0.01);
}

TEST(HeatLoss, LinearTemperatureGivesUniformFluxAlongASegment) {
    const CaseParameters cs =
        test::deriveTestCase("nx 11\nny 11\nnz 1\nlx 1\nly 1\ncmode 1\nmu 2e-5\nPr 0.7\n");
    Field3D T(cs.nx, cs.ny, cs.nz), q(cs.nx, cs.ny, cs.nz);
    for (int j = 0; j < 11; ++j)
        for (int i = 0; i < 11; ++i) T(i, j, 0) = 300.0 + 10.0 * cs.xCoord[i];
    computeHeatFlux(cs, T, q);
    const double expectedAt = 2e-5 / 0.7 * specificHeat(T(4, 7, 0)) * 10.0;
    EXPECT_NEAR(q(4, 7, 0), expectedAt, 1e-9);
    EXPECT_NEAR(q(0, 0, 0), 2e-5 / 0.7 * specificHeat(300.0) * 10.0, 1e-9);  // one-sided
    BoundaryData bd;
    bd.outlines[2].pointX = {0.5f, 0.5f};
    bd.outlines[2].pointY = {0.2f, 0.7f};
    EXPECT_NEAR(bodyHeatLoss(cs, q, bd, 2), 0.5 * 2e-5 / 0.7 * specificHeat(305.0) * 10.0, 1e-6);
}

TEST(HeatLoss, RecordedBodiesOnlyAndNoHeatLossInTheFluidMode) {
    VizSettings viz;
    const CaseParameters cs = test::deriveTestCase("nx 11\nny 11\nnz 1\nlx 2\nly 2\n", &viz);
    TestFields f(cs);
    f[kViewP].fill(100.0);
    BoundaryData bd;
    for (int c : {1, 2}) {
        bd.outlines[c].pointX = {0.0f, 1.0f};
        bd.outlines[c].pointY = {0.0f, 0.0f};
    }
    LogState logs;
    logs.forceBits[2] = true;
    logs.force[1] = {5, 5, 5};
    viz.showForce = true;
    viz.showHeatLoss = true;
    updateRecordedBodies(cs, viz, logs, f.views, bd);
    EXPECT_FLOAT_EQ(logs.force[2][1], -100.0f);
    EXPECT_EQ(logs.force[1], (LogVec3{0, 0, 0}));
    EXPECT_FALSE(viz.showHeatLoss);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// The split log: written with force.txt, same flags, its own header, the three parts per body;
// a restarted run appends to it with one new header, as to force.txt.
TEST_F(LogsTest, ForceDetailLogFollowsTheForceLogAndItsRestart) {
    VizSettings viz;
    CaseParameters cs = test::deriveTestCase("nx 5\nny 5\nnz 1\nsts 0\n", &viz);
    viz.showForce = true;
    viz.numRecForce = 1;
    viz.forceRecInterval = 10;
    LogState logs;
    logs.forceBits[2] = true;
    logs.forceDetail[2] = {{1.0, -2.0, 0.0}, {0.25, 0.5, 0.0}, {1.25, -1.5, 0.0}};
    fs::create_directories("dump");
    EXPECT_TRUE(writeForceLog(cs, viz, logs, 0, 0.0));
    EXPECT_FALSE(writeForceLog(cs, viz, logs, 5, 0.0));
    EXPECT_TRUE(writeForceLog(cs, viz, logs, 10, 1.0));
    auto text = lines(readFile(kForceDetailLogPath).value());
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(text[0].substr(0, 26 + 18 * 2),
              "          ts      time(s)        Black_flag         Blue_flag ");
    EXPECT_NE(text[0].find("Non-Preset_flag       Black_Fxp(N)       Black_Fyp(N)"
                           "       Black_Fzp(N)       Black_Fxv(N)       Black_Fyv(N)"
                           "       Black_Fzv(N)        Black_Fx(N)        Black_Fy(N)"
                           "        Black_Fz(N)        Blue_Fxp(N) "),
              std::string::npos);
    EXPECT_EQ(words(text[0]).size(), 2u + 9 + 81);
    // Every value sits under its label: the line is as long as the header.
    EXPECT_EQ(text[1].size(), text[0].size());
    const auto w = words(text[2]);
    ASSERT_EQ(w.size(), 2u + 9 + 81);
    EXPECT_EQ(w[0], "10");
    EXPECT_EQ(w[2 + 1], "1");  // Blue's bit
    const std::vector<std::string> blue(w.begin() + 11 + 9, w.begin() + 11 + 18);
    EXPECT_EQ(blue, (std::vector<std::string>{"1.00000e+00", "-2.00000e+00", "0.00000e+00",
                                              "2.50000e-01", "5.00000e-01", "0.00000e+00",
                                              "1.25000e+00", "-1.50000e+00", "0.00000e+00"}));

    // Restart at step 10: force.txt gives the bits back, both logs append with a new header.
    cs.sts = 10;
    LogState restarted;
    prepareLogs(cs, viz, restarted);
    EXPECT_TRUE(restarted.forceBits[2]);
    EXPECT_FALSE(writeForceLog(cs, viz, restarted, 10, 1.0));  // not at the restart step
    EXPECT_TRUE(writeForceLog(cs, viz, restarted, 20, 2.0));
    text = lines(readFile(kForceDetailLogPath).value());
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(text[3], text[0]);
    EXPECT_EQ(words(text[4])[0], "20");
    EXPECT_EQ(words(text[4])[2 + 1], "1");
    EXPECT_EQ(lines(readFile(kForceLogPath).value()).size(), 5u);
}

// A Poiseuille profile u = G·y·(H − y) between walls on the rows y = 0 and y = H, with a linear
// pressure. The viscous force on each wall outline is μ·(du/dn at the outline)·length, exact
// for a parabola wherever the outline sits between the nodes; pressure + viscous = total.
TEST(BodyForce, ViscousForceOfAParabolicChannelProfile) {
    VizSettings viz;
    const CaseParameters cs =
        test::deriveTestCase("nx 21\nny 41\nnz 1\nlx 1\nly 2\nmu 0.01\nrhoW 1\n", &viz);
    const double H = 2.0, G = 3.0, mu = 0.01;
    TestFields f(cs);
    for (int j = 0; j < cs.ny; ++j)
        for (int i = 0; i < cs.nx; ++i) {
            const double y = cs.yCoord[j];
            f[kViewU](i, j, 0) = G * y * (H - y);
            f[kViewP](i, j, 0) = 50.0 - 20.0 * cs.xCoord[i];
        }
    BoundaryData bd;
    // Bottom outline 0.3 spacings above the node row, left to right (normal up, into the
    // fluid); the top one on its row, right to left (normal down).
    const float yb = static_cast<float>(0.3 * cs.dy);
    bd.outlines[1].pointX = {0.0f, 0.5f, 0.5f, 1.0f};
    bd.outlines[1].pointY = {yb, yb, yb, yb};
    bd.outlines[2].pointX = {1.0f, 0.0f};
    bd.outlines[2].pointY = {2.0f, 2.0f};

    const ForceDetail bottom = bodyForceDetail(cs, f.views, bd, 1);
    EXPECT_NEAR(bottom.viscous[0], mu * G * (H - 2.0 * yb) * 1.0, 1e-12);
    EXPECT_NEAR(bottom.viscous[1], 0.0, 1e-12);
    // Pressure 40 Pa on average pushes the bottom wall down.
    EXPECT_NEAR(bottom.pressure[1], -40.0, 1e-9);
    const ForceDetail top = bodyForceDetail(cs, f.views, bd, 2);
    EXPECT_NEAR(top.viscous[0], mu * G * H * 1.0, 1e-12);
    EXPECT_NEAR(top.pressure[1], 40.0, 1e-9);
    for (const ForceDetail& d : {bottom, top})
        for (int a = 0; a < 3; ++a) EXPECT_EQ(d.total[a], d.pressure[a] + d.viscous[a]);
    // The pressure part is force.txt's force before its narrowing.
    EXPECT_EQ(logVec(bottom.pressure), bodyForce(cs, *f.views[kViewP], bd, 1).force);

    // The frame's update stores the split of recorded bodies only.
    LogState logs;
    logs.forceBits[2] = true;
    viz.showForce = true;
    updateRecordedBodies(cs, viz, logs, f.views, bd);
    EXPECT_EQ(logs.forceDetail[2].total, top.total);
    EXPECT_EQ(logs.forceDetail[1].total, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(logs.force[2], logVec(top.pressure));
}

// Where the samples along the normal reach a wall node (a gap of two spacings), the resting
// wall at the outline stands in for the missing samples.
TEST(BodyForce, ViscousForceInANarrowGapUsesTheWallValue) {
    const CaseParameters cs = test::deriveTestCase("nx 11\nny 11\nnz 1\nlx 1\nly 1\nmu 1\n");
    TestFields f(cs);
    BoundaryData bd;
    bd.cells.assign(static_cast<std::size_t>(cs.nx) * cs.ny, 0);
    for (int i = 0; i < cs.nx; ++i) bd.cells[i + cs.nx * 3] = kBcBlack;  // wall row j = 3
    for (int j = 0; j < cs.ny; ++j)
        for (int i = 0; i < cs.nx; ++i) f[kViewU](i, j, 0) = 5.0 * cs.yCoord[j];
    bd.outlines[1].pointX = {0.0f, 1.0f};
    bd.outlines[1].pointY = {0.0f, 0.0f};
    // Samples at y = 0.1 and 0.2; 0.3 is the wall row. Linear profile: du/dy = 5 either way.
    EXPECT_NEAR(bodyViscousForce(cs, f.views, bd, 1)[0], 5.0, 1e-12);
}

// 3D: a triangle in the stored (mirrored) frame over a shear flow u = γ·z, with the subgrid
// model adding its eddy viscosity from the wall gradient.
TEST(BodyForce, ViscousForceOnATriangleWithTheEddyViscosity) {
    const CaseParameters cs = test::deriveTestCase(
        "nx 9\nny 9\nnz 9\nlx 1\nly 1\nlz 1\nmu 0.01\nrhoW 1.5\nCs 0.2\nibm 0\n");
    TestFields f(cs);
    const double gamma = 2.0;
    for (int k = 0; k < cs.nz; ++k)
        for (int j = 0; j < cs.ny; ++j)
            for (int i = 0; i < cs.nx; ++i) f[kViewU](i, j, k) = gamma * cs.zCoord[k];
    BoundaryData bd;
    SurfaceTriangle t;
    // Stored z 0.25 is z = 0.75; the stored normal +z points to −z in the solver's frame, down
    // into the fluid, where du/dn = −γ.
    t.vertex = {{{0.2f, 0.2f, 0.25f}, {0.8f, 0.2f, 0.25f}, {0.2f, 0.8f, 0.25f}}};
    t.centre = {0.4f, 0.4f, 0.25f};
    t.normal = {0, 0, 1};
    bd.surfaces[8].triangles.push_back(t);
    const double area = 0.5 * 0.6 * 0.6;
    const double eddy = 1.5 * 2.0 * std::sqrt(2.0) * 0.04 * 3.0 * (0.125 * 0.125) *
                        std::sqrt(2.0 * gamma * gamma);
    const std::array<double, 3> F = bodyViscousForce(cs, f.views, bd, 8);
    EXPECT_NEAR(F[0], -(0.01 + eddy) * gamma * area, 1e-6);
    EXPECT_NEAR(F[1], 0.0, 1e-12);
    EXPECT_NEAR(F[2], 0.0, 1e-12);
}

}  // namespace
}  // namespace rv
