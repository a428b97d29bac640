// Validation of the advection schemes (advScheme): a smooth scalar carried across a box by a
// uniform flow, and the advection terms of the Taylor–Green vortex, converge at first order with
// the upwind scheme 0 and at second order with the MUSCL scheme 1; a step carried with scheme 1
// at the largest Courant number its limiter allows stays within its bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "phase_fixture.h"
#include "case/case_setup.h"
#include "solver/advection_stencils.h"
#include "solver/momentum.h"
#include "solver/solver.h"
#include "solver/thermo_step.h"
#include "solver/time_step.h"
#include "solver_test_case.h"

namespace rv {
namespace {

struct ScalarRun {
    double l1 = 0;                // L1 error against the exact, shifted profile
    double low = 1e300, high = -1e300;  // extremes over the interior nodes at the end
};

// A mass fraction profile y0(x) on a 2D strip of n × 5 nodes over [0, 1], carried by u = 1 from
// a Blue inflow to an open outlet between slip walls, without diffusion, for `steps` steps of
// `dt`. The exact solution is y0(x − t).
template <class Profile>
ScalarRun carryScalar(int n, int scheme, double dt, int steps, Profile y0) {
    CaseParameters cs;
    cs.nx = n;
    cs.ny = 5;
    cs.lx = 1.0;
    cs.ly = 4.0 / (n - 1);
    cs.ibm = 0;
    cs.Cs = kFree;
    cs.mu = 0.0;
    cs.rhoW = 1.0;
    cs.uinW = 1.0;
    cs.vinW = 0.0;
    cs.uinB = 1.0;  // inflow
    cs.vinB = 0.0;
    cs.uinR = kFree;  // slip walls
    cs.vinR = 0.0;
    cs.winR = kFree;
    cs.deltat = dt;
    cs.advScheme = scheme;
    cs.peps = 1e-12;
    cs.loopmax = 200;
    testing::finishCase(cs, 1);
    cs.speciesActive = true;

    testing::TestBoundary bd(cs, kBcFree, kBcBlack);
    for (int j = 1; j < cs.ny - 1; ++j) {
        bd.paint(0, j, 0, kBcBlue);
        bd.paint(cs.nx - 1, j, 0, kBcFree);
    }
    for (int i = 1; i < cs.nx - 1; ++i) {
        bd.paint(i, 0, 0, kBcRed);
        bd.paint(i, cs.ny - 1, 0, kBcRed);
    }
    bd.classify(cs);
    incompSolver s(cs, *bd);
    for (int j = 0; j < cs.ny; ++j)
        for (int i = 0; i < cs.nx; ++i) s.y(i, j, 0) = y0(cs.xCoord[i]);
    for (int k = 0; k < steps; ++k) s.step();

    ScalarRun r;
    const double t = steps * dt;
    for (int i = 1; i < cs.nx - 1; ++i) {
        r.l1 += std::fabs(s.y(i, 2, 0) - y0(cs.xCoord[i] - t)) * cs.dx;
        for (int j = 1; j < cs.ny - 1; ++j) {
            r.low = std::min(r.low, s.y(i, j, 0));
            r.high = std::max(r.high, s.y(i, j, 0));
        }
    }
    return r;
}

double gaussian(double x) {
    const double d = (x - 0.3) / 0.1;
    return std::exp(-d * d);
}

// Order between the grids of n and 2n − 1 nodes over a carried distance of 0.2 (two widths of
// the profile), starting at the Courant number 0.25 on the coarse grid. The upwind scheme keeps
// that Courant number on the fine grid (its error, the numerical diffusion U·h·(1 − C)/2, then
// halves exactly with h). The MUSCL scheme's time step is refined as h², as the diffusive limit
// of the step refines it: the explicit Euler step's own error, (Δt/2)·U²·∂²y/∂x², then falls
// as fast as the scheme's; at a fixed Courant number it would stay first order in Δt.
struct Convergence {
    double coarse, fine, order;
};
Convergence scalarConvergence(int scheme, bool stepAsSquare) {
    const int n = 201;
    const double h = 1.0 / (n - 1);
    const double dt = 0.25 * h;  // 160 steps
    const int refine = stepAsSquare ? 4 : 2;
    const ScalarRun coarse = carryScalar(n, scheme, dt, 160, gaussian);
    const ScalarRun fine = carryScalar(2 * n - 1, scheme, dt / refine, 160 * refine, gaussian);
    const double order = std::log2(coarse.l1 / fine.l1);
    std::printf("scalar, scheme %d, time step as h%s: L1 errors %.3e, %.3e, order %.2f\n",
                scheme, stepAsSquare ? "^2" : "", coarse.l1, fine.l1, order);
    return {coarse.l1, fine.l1, order};
}

TEST(AdvectionValidation, SmoothScalarConvergesAtTheSchemesOrder) {
    const Convergence upwind = scalarConvergence(0, false);
    EXPECT_GT(upwind.order, 0.85);
    EXPECT_LT(upwind.order, 1.2);
    EXPECT_GE(scalarConvergence(1, true).order, 1.8);
    // At a fixed Courant number the MUSCL error is still well below the upwind one.
    const Convergence muscl = scalarConvergence(1, false);
    EXPECT_LT(muscl.coarse, 0.5 * upwind.coarse);
    EXPECT_LT(muscl.fine, 0.5 * upwind.fine);
}

TEST(AdvectionValidation, StepStaysWithinItsBoundsWithMuscl) {
    const int n = 101;
    const double h = 1.0 / (n - 1);
    const auto step = [](double x) { return x < 0.3 ? 1.0 : 0.0; };
    // At the Courant number limit of the scheme (0.5) and just below it.
    for (const double courant : {0.5, 0.45}) {
        const ScalarRun r = carryScalar(n, 1, courant * h, 100, step);
        EXPECT_GE(r.low, -1e-12) << "Courant " << courant;
        EXPECT_LE(r.high, 1.0 + 1e-12) << "Courant " << courant;
        // And the step is carried, not smeared away: its middle reached x = 0.3 + 100·C·h.
        EXPECT_GT(r.high, 0.999);
    }
    // The MUSCL front is sharper than the upwind one.
    const ScalarRun muscl = carryScalar(n, 1, 0.45 * h, 100, step);
    const ScalarRun upwind = carryScalar(n, 0, 0.45 * h, 100, step);
    EXPECT_LT(muscl.l1, 0.6 * upwind.l1);
}

// Mean error of the advection terms Au, Av the interior phase computes for the Taylor–Green field
// u = sin x·cos y, v = −cos x·sin y on [0, π]², against the exact −(u·∇)u = −(sin 2x, sin 2y)/2,
// over the nodes where the scheme 1 stencil fits in both directions.
double taylorGreenAdvectionError(int n, int scheme) {
    const double pi = std::numbers::pi;
    CaseParameters cs = testing::makeCase(n, n, 1, pi, pi, 0);
    cs.mu = 0.0;
    cs.advScheme = scheme;
    testing::TestBoundary bd(cs, kBcFree, kBcBlack);
    bd.classify(cs);
    const std::vector<OrderMask> mask = buildSecondOrderMask(cs, *bd);
    testing::PhaseFields pf(cs);
    testing::setField(cs, pf.u, [](double x, double y, double) { return std::sin(x) * std::cos(y); });
    testing::setField(cs, pf.v, [](double x, double y, double) { return -std::cos(x) * std::sin(y); });
    pf.f.secondOrder = mask.data();
    testing::forEachBlock(cs, [&](const ThreadBlock& b) { computeInteriorRhs(cs, pf.f, b); });
    double e = 0;
    int count = 0;
    for (int j = 3; j < n - 3; ++j)
        for (int i = 3; i < n - 3; ++i) {
            EXPECT_EQ(mask[i + n * j], kSecondOrderX | kSecondOrderY);
            const double x = cs.xCoord[i], y = cs.yCoord[j];
            e += std::fabs(pf.work[0](i, j, 0) + 0.5 * std::sin(2 * x)) +
                 std::fabs(pf.work[1](i, j, 0) + 0.5 * std::sin(2 * y));
            ++count;
        }
    return e / count;
}

TEST(AdvectionValidation, TaylorGreenAdvectionTermsConvergeAtTheSchemesOrder) {
    for (const int scheme : {0, 1}) {
        const double coarse = taylorGreenAdvectionError(65, scheme);
        const double fine = taylorGreenAdvectionError(129, scheme);
        const double order = std::log2(coarse / fine);
        std::printf("Taylor-Green advection, scheme %d: mean errors %.3e, %.3e, order %.2f\n",
                    scheme, coarse, fine, order);
        if (scheme == 0) {
            EXPECT_GT(order, 0.8);
            EXPECT_LT(order, 1.3);
        } else {
            EXPECT_GE(order, 1.8);
        }
    }
}

// 3D, both flows: the scalar right-hand sides (species, age and, in the thermo-fluid flow, the
// temperature) of φ = sin x + sin y + sin z carried by a uniform velocity, without diffusion,
// against the exact −(u·∇)φ (+1 for the age), mean over the nodes where the stencil fits: second
// order along all three directions with scheme 1, first order with scheme 0.
double scalarRhsError3D(int n, int scheme, bool thermo) {
    const double L = 2.0 * std::numbers::pi;
    CaseParameters cs = testing::makeCase(n, n, n, L, L, L);
    cs.mu = 0.0;
    cs.cmode = thermo ? 1 : 0;
    cs.speciesActive = true;
    cs.ageFlag = true;
    cs.advScheme = scheme;
    testing::TestBoundary bd(cs, kBcFree, kBcBlack);
    bd.classify(cs);
    const std::vector<OrderMask> mask = buildSecondOrderMask(cs, *bd);
    testing::PhaseFields pf(cs);
    const double a = 1.0, b = -0.7, c = 0.5;
    pf.u.fill(a);
    pf.v.fill(b);
    pf.w.fill(c);
    const auto phi = [](double x, double y, double z) {
        return std::sin(x) + std::sin(y) + std::sin(z);
    };
    testing::setField(cs, pf.y, phi);
    testing::setField(cs, pf.age, phi);
    testing::setField(cs, pf.T, [&](double x, double y, double z) { return 300 + phi(x, y, z); });
    pf.f.secondOrder = mask.data();
    testing::forEachBlock(cs, [&](const ThreadBlock& blk) {
        if (thermo)
            computeInteriorRhsThermo(cs, pf.f, blk);
        else
            computeInteriorRhs(cs, pf.f, blk);
    });
    double e = 0;
    int count = 0;
    for (int k = 3; k < n - 3; ++k)
        for (int j = 3; j < n - 3; ++j)
            for (int i = 3; i < n - 3; ++i) {
                const double x = cs.xCoord[i], y = cs.yCoord[j], z = cs.zCoord[k];
                const double exact = -(a * std::cos(x) + b * std::cos(y) + c * std::cos(z));
                e += std::fabs(pf.rhsY(i, j, k) - exact) +
                     std::fabs(pf.rhsAge(i, j, k) - (exact + 1.0));
                if (thermo) e += std::fabs(pf.rhsT(i, j, k) - exact);
                ++count;
            }
    return e / count;
}

// The order between a 33³ and a 65³ grid of a 3D term's error, error(n, scheme, thermo), in both
// flows: about first order with scheme 0, at least 1.8 with scheme 1.
template <typename Error>
void expect3DOrders(const char* what, Error error) {
    for (const bool thermo : {false, true})
        for (const int scheme : {0, 1}) {
            const double coarse = error(33, scheme, thermo);
            const double fine = error(65, scheme, thermo);
            const double order = std::log2(coarse / fine);
            std::printf("3D %s%s, scheme %d: errors %.3e, %.3e, order %.2f\n", what,
                        thermo ? " (thermo)" : "", scheme, coarse, fine, order);
            if (scheme == 0)
                EXPECT_LT(order, 1.3);
            else
                EXPECT_GE(order, 1.8);
            EXPECT_GT(order, 0.8);
        }
}

TEST(AdvectionValidation, ScalarTermsIn3DConvergeAtTheSchemesOrder) {
    expect3DOrders("scalars", scalarRhsError3D);
}

// 3D, both flows, the step's fused pass: the advection terms of the velocity
// u = (1 + ε·sin(y + z), −0.7 + ε·sin(x + z), 0.5 + ε·sin(x + y)) against the exact −(u·∇)u, mean
// over the nodes where the stencil fits: second order along all three directions with scheme 1,
// first order with scheme 0.
double velocityAdvectionError3D(int n, int scheme, bool thermo) {
    const double L = 2.0 * std::numbers::pi, eps = 0.1;
    CaseParameters cs = testing::makeCase(n, n, n, L, L, L);
    cs.mu = 0.0;
    cs.cmode = thermo ? 1 : 0;
    cs.advScheme = scheme;
    testing::finishCase(cs, 1);
    testing::TestBoundary bd(cs, kBcFree, kBcBlack);
    bd.classify(cs);
    const std::vector<OrderMask> mask = buildSecondOrderMask(cs, *bd);
    testing::PhaseFields pf(cs);
    testing::setField(cs, pf.u, [&](double, double y, double z) { return 1.0 + eps * std::sin(y + z); });
    testing::setField(cs, pf.v, [&](double x, double, double z) { return -0.7 + eps * std::sin(x + z); });
    testing::setField(cs, pf.w, [&](double x, double y, double) { return 0.5 + eps * std::sin(x + y); });
    pf.f.secondOrder = mask.data();
    testing::forEachBlock(cs, [&](const ThreadBlock& blk) {
        if (thermo)
            computeInteriorRhsAndFacesThermo(cs, pf.f, blk);
        else
            computeInteriorRhsAndFaces(cs, pf.f, blk);
    });
    // The thermo-fluid pass stores ρ times the term (ρ uniform here).
    const double rho = thermo ? cs.rhoW : 1.0;
    double e = 0;
    int count = 0;
    for (int k = 3; k < n - 3; ++k)
        for (int j = 3; j < n - 3; ++j)
            for (int i = 3; i < n - 3; ++i) {
                const double x = cs.xCoord[i], y = cs.yCoord[j], z = cs.zCoord[k];
                const double u = 1.0 + eps * std::sin(y + z), v = -0.7 + eps * std::sin(x + z),
                             w = 0.5 + eps * std::sin(x + y);
                const double au = -(v + w) * eps * std::cos(y + z);
                const double av = -(u + w) * eps * std::cos(x + z);
                const double aw = -(u + v) * eps * std::cos(x + y);
                e += std::fabs(pf.work[0](i, j, k) / rho - au) +
                     std::fabs(pf.work[1](i, j, k) / rho - av) +
                     std::fabs(pf.work[2](i, j, k) / rho - aw);
                ++count;
            }
    return e / count;
}

TEST(AdvectionValidation, VelocityTermsIn3DConvergeAtTheSchemesOrder) {
    expect3DOrders("velocity", velocityAdvectionError3D);
}

// The adaptive step keeps the summed Courant number at the scheme's limit with scheme 1 and
// keeps the first-order rule with scheme 0; the first step of a case is capped the same way.
TEST(AdvectionValidation, TimeStepHonoursTheCourantLimitOfScheme1) {
    for (const int scheme : {0, 1}) {
        CaseParameters cs = testing::makeCase(11, 21, 1, 1.0, 1.0, 0.0);  // dx 0.1, dy 0.05
        cs.cfl = 1.0;
        cs.mu = 0;  // no diffusion: the advective limits alone
        cs.advScheme = scheme;
        VelocityExtremes e;
        e.uMax = 2.0;
        e.vMax = 0.5;
        adaptTimeStep(cs, 10, e);
        const double courant = cs.deltat * (2.0 / 0.1 + 0.5 / 0.05);
        if (scheme == 0)
            EXPECT_DOUBLE_EQ(cs.deltat, 0.05);  // min(dx/|u|, dy/|v|), a summed Courant of 1.5
        else
            EXPECT_DOUBLE_EQ(courant, kMusclCourantLimit);
        // A cfl above 1 is taken as asked by the upwind scheme but cannot lift the limit; a
        // cfl below it gives the step it asks for where that stays under the limit (the limit
        // is not scaled by cfl).
        for (const double cfl : {2.0, 0.25}) {
            cs.cfl = cfl;
            adaptTimeStep(cs, 10, e);
            const double asked = cfl * 0.05;
            const double limit = kMusclCourantLimit / (2.0 / 0.1 + 0.5 / 0.05);
            EXPECT_DOUBLE_EQ(cs.deltat, scheme == 0 ? asked : std::min(asked, limit)) << cfl;
        }
        cs.cfl = 1.0;
        // The first step: the fastest class speed along every direction.
        cs.uinW = 3.0;
        cs.vinW = 4.0;
        testing::finishCase(cs, 1);
        const double first = initialTimeStep(cs);
        const double rate = 5.0 * (1.0 / cs.dx + 1.0 / cs.dy);
        if (scheme == 0)
            EXPECT_GT(first * rate, kMusclCourantLimit);
        else
            EXPECT_LE(first * rate, kMusclCourantLimit * (1 + 1e-12));
    }
}

// The advection term u·∇f of scheme 1 at the interior node (i, j, k), straight from its
// definition: per direction the upwind difference, plus, where the mask bit is set, the
// correction a·(s(i) − s(U))/(2h) with van Leer's slopes s = 2pq/(p + q) (0 where the one-sided
// differences p, q differ in sign) at the node and at the node upwind of it.
double musclTerm(const CaseParameters& cs, const Field3D& f, const Field3D& u, const Field3D& v,
                 const Field3D& w, OrderMask m, int i, int j, int k) {
    const auto slope = [](double p, double q) { return p * q > 0 ? 2 * p * q / (p + q) : 0.0; };
    const int dims = cs.nz > 1 ? 3 : 2;
    double term = 0;
    for (int d = 0; d < dims; ++d) {
        const int di = d == 0, dj = d == 1, dk = d == 2;
        const double h = d == 0 ? cs.dx : d == 1 ? cs.dy : cs.dz;
        const double a = (d == 0 ? u : d == 1 ? v : w)(i, j, k);
        const auto at = [&](int o) { return f(i + o * di, j + o * dj, k + o * dk); };
        const double fm = at(-1), f0 = at(0), fp = at(1);
        term += a >= 0 ? a * (f0 - fm) / h : a * (fp - f0) / h;
        if (m & (1 << d)) {
            const double si = slope(f0 - fm, fp - f0);
            const double su = a >= 0 ? slope(fm - at(-2), f0 - fm) : slope(fp - f0, at(2) - fp);
            term += a * (si - su) / (2 * h);
        }
    }
    return term;
}

// The interior pass with scheme 1 on rough fields (velocities of both signs, slopes changing
// sign from node to node, walls and an inflow inside the grid) gives the terms of the
// definition at every interior node: the velocity advection terms (times ρ in the thermo-fluid
// flow), the species, age and temperature right-hand sides (no diffusion). Run with both
// quotient forms, fused with the face terms and alone, on one block and on lattices of narrow
// blocks with odd offsets, with and without the subgrid stresses (whose fused pass works in
// strips of a few rows on rows of 200 nodes); every layout and pass gives the same bits.
TEST(AdvectionValidation, MusclTermsFollowTheirDefinitionOnEveryLayout) {
    struct Layout {
        int nx, ny, nz;
        std::vector<int> x, y, z;
        bool smagorinsky;
    };
    const Layout table[] = {
        {23, 11, 9, {0, 23}, {0, 11}, {0, 9}, false},
        {23, 11, 9, {0, 1, 5, 12, 23}, {0, 2, 3, 11}, {0, 1, 4, 9}, false},
        {200, 13, 7, {0, 200}, {0, 13}, {0, 7}, true},
        {200, 13, 7, {0, 7, 130, 200}, {0, 6, 13}, {0, 3, 7}, true},
        {29, 17, 1, {0, 29}, {0, 17}, {0, 1}, false},
        {29, 17, 1, {0, 1, 2, 14, 29}, {0, 1, 5, 6, 17}, {0, 1}, false},
    };
    const Quotients before = quotients();
    for (const Quotients q : {Quotients::kReciprocal, Quotients::kDivision})
        for (const bool thermo : {false, true})
            for (const Layout& t : table) {
                setQuotients(q);
                CaseParameters cs = testing::makeCase(t.nx, t.ny, t.nz, 0.1 * (t.nx - 1),
                                                      0.08 * (t.ny - 1), 0.12 * (t.nz - 1));
                cs.mu = 0.0;
                cs.Cs = t.smagorinsky ? 0.17 : kFree;
                cs.Sct = kFree;
                cs.cmode = thermo ? 1 : 0;
                cs.speciesActive = true;
                cs.ageFlag = true;
                cs.advScheme = 1;
                testing::TestBoundary bd(cs, kBcFree, kBcBlack);
                const int kc = t.nz > 1 ? t.nz / 2 : 0;
                bd.paint(t.nx / 2, t.ny / 2, kc, kBcBlack);
                bd.paint(t.nx / 3, t.ny / 3 + 2, kc, kBcRed);
                bd.classify(cs);
                const std::vector<OrderMask> mask = buildSecondOrderMask(cs, *bd);
                CaseParameters many = cs;
                testing::setBlockCuts(many, t.x, t.y, t.z);
                testing::PhaseFields a(cs), b(cs), c(cs);
                for (testing::PhaseFields* pf : {&a, &b, &c}) {
                    testing::fillPseudoRandom(pf->u, 71);
                    testing::fillPseudoRandom(pf->v, 72);
                    if (t.nz > 1) testing::fillPseudoRandom(pf->w, 73);
                    testing::fillPseudoRandom(pf->y, 74);
                    testing::fillPseudoRandom(pf->age, 75);
                    testing::fillPseudoRandom(pf->T, 76);
                    for (std::size_t n = 0; n < pf->T.size(); ++n)
                        pf->T.data[n] = 300 + 40 * pf->T.data[n];
                    for (const ThreadBlock& blk : makeThreadBlocks(cs))
                        updateDensity(cs, pf->T, pf->rho, blk);
                    pf->f.secondOrder = mask.data();
                }
                // a: the separate interior phase on one block; b, c: the fused pass on one
                // block and on the lattice.
                const auto run = [&](const CaseParameters& k, testing::PhaseFields& pf,
                                     bool fused) {
                    testing::forEachBlock(k, [&](const ThreadBlock& blk) {
                        if (thermo && fused)
                            computeInteriorRhsAndFacesThermo(k, pf.f, blk);
                        else if (thermo)
                            computeInteriorRhsThermo(k, pf.f, blk);
                        else if (fused)
                            computeInteriorRhsAndFaces(k, pf.f, blk);
                        else
                            computeInteriorRhs(k, pf.f, blk);
                    });
                };
                run(cs, a, false);
                run(cs, b, true);
                run(many, c, true);
                const auto where = [&](int i, int j, int k) {
                    return ::testing::Message()
                           << t.nx << "x" << t.ny << "x" << t.nz << " blocks " << t.x.size() - 1
                           << "x" << t.y.size() - 1 << "x" << t.z.size() - 1
                           << (thermo ? " thermo" : "")
                           << (q == Quotients::kDivision ? " division" : "") << " node " << i
                           << "," << j << "," << k;
                };
                const int k0 = t.nz > 1 ? 1 : 0, k1 = t.nz > 1 ? t.nz - 1 : 1;
                int differing = 0;
                for (int k = k0; k < k1; ++k)
                    for (int j = 1; j < t.ny - 1; ++j)
                        for (int i = 1; i < t.nx - 1; ++i) {
                            const OrderMask m = mask[a.u.index(i, j, k)];
                            const auto term = [&](const Field3D& f) {
                                return musclTerm(cs, f, a.u, a.v, a.w, m, i, j, k);
                            };
                            const double r = thermo ? a.rho(i, j, k) : 1.0;
                            const Field3D* carried[] = {&a.u, &a.v, &a.w};
                            for (int d = 0; d < (t.nz > 1 ? 3 : 2); ++d)
                                ASSERT_NEAR(a.work[d](i, j, k) / r, -term(*carried[d]), 1e-10)
                                    << where(i, j, k) << " component " << d;
                            ASSERT_NEAR(a.rhsY(i, j, k), -term(a.y), 1e-10) << where(i, j, k);
                            ASSERT_NEAR(a.rhsAge(i, j, k), 1.0 - term(a.age), 1e-10)
                                << where(i, j, k);
                            if (thermo)
                                ASSERT_NEAR(a.rhsT(i, j, k), -term(a.T), 1e-7) << where(i, j, k);
                            // The correction acts: the first-order term differs here.
                            if (std::fabs(term(a.y) - musclTerm(cs, a.y, a.u, a.v, a.w, 0, i, j,
                                                                k)) > 1e-3)
                                ++differing;
                            const Field3D* fa[] = {&a.work[0], &a.work[1], &a.work[2], &a.rhsY,
                                                   &a.rhsAge,  &a.rhsT,    &a.rhsU,    &a.rhsV};
                            const Field3D* fb[] = {&b.work[0], &b.work[1], &b.work[2], &b.rhsY,
                                                   &b.rhsAge,  &b.rhsT,    &b.rhsU,    &b.rhsV};
                            const Field3D* fc[] = {&c.work[0], &c.work[1], &c.work[2], &c.rhsY,
                                                   &c.rhsAge,  &c.rhsT,    &c.rhsU,    &c.rhsV};
                            for (int x = 0; x < 8; ++x) {
                                if (x == 5 && !thermo) continue;
                                if (x == 2 && t.nz == 1) continue;
                                ASSERT_EQ((*fb[x])(i, j, k), (*fc[x])(i, j, k))
                                    << where(i, j, k) << " result " << x;
                                // Without the subgrid model the fused pass adds nothing to
                                // the interior terms.
                                if (!t.smagorinsky)
                                    ASSERT_EQ((*fa[x])(i, j, k), (*fb[x])(i, j, k))
                                        << where(i, j, k) << " result " << x;
                            }
                        }
                EXPECT_GT(differing, (t.nx - 6) * (t.ny - 6) * (k1 - k0) / 4) << where(0, 0, 0);
            }
    setQuotients(before);
}

// The stencil's first-order fallback: only nodes whose five-node stencil along a direction is
// free fluid off the outer faces get that direction's bit.
TEST(AdvectionValidation, SecondOrderMaskLeavesOutWallsInflowsAndFaces) {
    CaseParameters cs = testing::makeCase(12, 9, 1, 1.1, 0.8, 0);
    testing::TestBoundary bd(cs, kBcFree, kBcBlack);
    bd.paint(6, 4, 0, kBcBlack);  // a wall node inside
    bd.paint(8, 6, 0, kBcRed);    // an inflow node inside
    bd.classify(cs);
    const std::vector<OrderMask> m = buildSecondOrderMask(cs, *bd);
    auto at = [&](int i, int j) { return m[i + cs.nx * j]; };
    EXPECT_EQ(at(3, 3), kSecondOrderX | kSecondOrderY);
    EXPECT_EQ(at(2, 3) & kSecondOrderX, 0);  // reaches the face node i = 0
    EXPECT_EQ(at(3, 2) & kSecondOrderY, 0);  // reaches the face node j = 0
    EXPECT_EQ(at(4, 4) & kSecondOrderX, 0);  // reaches the wall at (6, 4)
    EXPECT_NE(at(4, 4) & kSecondOrderY, 0);
    EXPECT_EQ(at(6, 4), 0);                  // the wall itself
    EXPECT_EQ(at(8, 4) & kSecondOrderY, 0);  // reaches the inflow at (8, 6)
    EXPECT_EQ(at(8, 6), 0);
    EXPECT_NE(at(8, 3) & kSecondOrderX, 0);  // i + 2 = 10 is the last node off the face
    EXPECT_EQ(at(9, 3) & kSecondOrderX, 0);  // i + 2 = 11 is on it
}

}  // namespace
}  // namespace rv
