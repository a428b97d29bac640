// CaseParameters: the one record of a case that boundary construction, the solver, results
// output and the view read. One field per catalogue parameter (named after its param.txt key,
// initialised to its value when absent), plus the values derived from them by deriveCase.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace rv {

// Marker values stored in real-valued parameters; compared as exact doubles.
inline constexpr double kNotSet = -123456.0;    // parameter not given
inline constexpr double kFree = -246912.0;      // value "-": not constrained
inline constexpr double kFeedback = -370368.0;  // value "*": average over the Magenta region

// Values of presSolver: the pressure equation solved by SOR sweeps, or by multigrid V-cycles
// (any other value is treated as SOR).
inline constexpr int kPresSolverSor = 0;
inline constexpr int kPresSolverMultigrid = 1;

// Boundary classes 0 … 9 index the per-class tables.
inline constexpr int kNumBcClasses = 10;

struct CaseParameters {
    // --- Catalogue parameters (value when absent as initialiser) ---
    int cmode = 0;
    int ibm = 1;
    int refMoment = 0;
    int domx = 1024;
    int parallel = 0;
    int nprocs = 0;
    int npx = 0;
    int npy = 0;
    int npz = 0;
    int nx = 1;
    int ny = 1;
    int nz = 1;
    double lx = 1;
    double ly = 1;
    double lz = 1;
    double deltat = 0;
    int sts = 0;
    int latts = 300;
    double cfl = 0.25;
    int nfil = 0;
    double wfil = 0;
    int npfil = 0;
    double wpfil = 0;
    double omega = 1.8;
    double peps = 1E-6;
    int loopmax = 1000;
    double presW = 100000;
    double uinW = 0, vinW = 0, winW = 0;
    double rhoW = 1;
    double tempW = 300;
    double massfrW = 0;
    double uinB = 0, vinB = 0, winB = 0, tempB = 300, massfrB = 0;
    double uinR = 0, vinR = 0, winR = 0, tempR = 300, massfrR = 0;
    double uinG = 0, vinG = 0, winG = 0, tempG = 300, massfrG = 0;
    double uinY = 0, vinY = 0, winY = 0, tempY = 300, massfrY = 0;
    double uinC = 0, vinC = 0, winC = 0, tempC = 300, massfrC = 0;
    double uinM = 0, vinM = 0, winM = 0, tempM = 300, massfrM = 0;
    double tempWallK = 0;
    double tempWall = 0;
    double tempWallSTL = 0;
    double xoffstSTL = 300;
    double yoffstSTL = 0;
    double zoffstSTL = 0;
    int normVecDirSTL = 0;
    int coordSTL = 0;
    int unitSTL = 0;
    double xRotSTL = 0, yRotSTL = 0, zRotSTL = 0;
    double mu = 1E-5;
    double Pr = 0.7;
    double Sc = 1;
    double Cs = 0.17;
    double Sct = 0.7;
    int nfig = 1000;
    int nfile = 1000;
    int ndiv = 4;
    double gfx = 0;
    double gfy = 0;
    float presRelax = 1;
    int openPresFlag = 0;
    bool presAdjustFlag = true;
    double wfilWallBC = 0.25;
    int inumColorsThresMax = 10;
    int mLoopMax = 7;
    float bcFactor = 0.95f;
    bool ageFlag = false;
    int presSolver = 0;  // kPresSolverSor or kPresSolverMultigrid
    // Advection scheme: 0 first-order upwind, 1 second-order MUSCL with the van Leer limiter.
    int advScheme = 0;

    // --- Fixed gas constants ---
    double molarMass = 0.02897;       // kg/mol
    double gasConstant = 8.3144598;   // J/(mol K)

    // --- Grid ---
    double dx = 1, dy = 1, dz = 1;
    std::vector<double> xCoord, yCoord, zCoord;  // node coordinates (m), origin 0

    // --- View geometry of the 2D view ---
    std::vector<float> xScreen, yScreen, zScreen;  // pixel column / row of each node
    int ndivY = 4, ndivZ = 4;
    int cellPixels = 0;
    double pixelsPerMetre = 0;
    int domainWidthPx = 0, domainHeightPx = 0, domainDepthPx = 0;
    // Window layout derived from the interface font size.
    int leftMargin = 0, rightMargin = 0, topMargin = 0, upperBand = 0, lowerBand = 0;
    int windowWidth = 0, windowHeight = 0, layoutWidth3D = 0;
    int figureWidth = 0, figureHeight = 0;

    // --- Time stepping ---
    bool fixedTimeStep = false;
    int lastStep = 300;

    // --- Threads and their blocks (index t = 0 … numThreads − 1) ---
    int maxThreads = 1;
    int numThreads = 1;
    int requestedThreads = 1;  // what parallel, nprocs or npx·npy·npz asked for, before the cap
    std::vector<int> blockX, blockY, blockZ;   // block coordinates of each thread
    std::vector<int> xStart, xEnd;             // node ranges [start, end) of each thread
    std::vector<int> yStart, yEnd;
    std::vector<int> zStart, zEnd;

    // --- Cross-section defaults (also visualization settings) ---
    double zCrosssectionXY = 0, xCrosssectionYZ = 0, yCrosssectionXZ = 0;

    // --- Per-class boundary tables (classes 0 … 9) ---
    std::array<double, kNumBcClasses> bcU{}, bcV{}, bcW{}, bcTemp{}, bcMassFr{};
    std::array<double, kNumBcClasses> bcUSet{}, bcVSet{}, bcWSet{};  // 1.0 when constrained
    std::array<bool, kNumBcClasses> bcTempSet{}, bcTempFeedback{};
    std::array<bool, kNumBcClasses> bcMassFrSet{}, bcMassFrFeedback{};
    std::array<bool, kNumBcClasses> bcIsWall{};
    std::array<int, kNumBcClasses> showBoundary{};
    bool speciesActive = false;

    // --- Filled by the solver for display: last relative residual (-1e10 until the first
    // check) and the iteration at which the tolerance was met ---
    double lastResidual = -1e10;
    int lastIterations = 0;

    bool is3D() const { return nz > 1; }

    // Warnings of the last derivation: values that were limited, a thread split that was
    // changed, a pressure tolerance too loose for the case (one sentence each, no prefix).
    std::vector<std::string> setupWarnings;

    // boundary construction
    bool stlLoaded = false;  // input/bc.stl was read and placed by the last construction
};

}  // namespace rv
