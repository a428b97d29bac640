// VizSettings and input/viz.txt: the view's state of a case (what is drawn, camera, colour
// scale, cross-section planes, particles and streamlines, record intervals) as 75 numbered
// key/value settings. Depends on CaseParameters and the atomic file writer of base/files.h.
//
// Twelve of the 75 settings are fields of CaseParameters, because case setup gives them their
// defaults and boundary construction and the view read them there: the boundary-class display
// flags 5 … 13 are CaseParameters::showBoundary (5 User -> class 9, 6 … 12 Black … Magenta ->
// classes 1 … 7, 13 STL -> class 8), and the cross-section positions 39 zCrosssectionXY,
// 41 xCrosssectionYZ and 43 yCrosssectionXZ are the case fields of the same names.
// VizSettings holds the other 63; vizFile reads and writes all 75 in both places.
#pragma once

#include <string>
#include <string_view>

#include "base/files.h"
#include "case/case_parameters.h"

namespace rv {

// Number of settings in viz.txt; also the number vizLookup gives for an unknown key.
inline constexpr int kVizCount = 75;

struct VizSettings {
    bool useLightingFlag = false;     // 0
    bool polygonFrames = true;        // 1
    int showOutlineFlag = 1;          // 2
    int showOrientationAxesFlag = 1;  // 3
    int showCameraTargetFlag = 0;     // 4
    // 5 … 13: CaseParameters::showBoundary (see above).
    int showQColorOnBoundaryFlag = 0;     // 14
    int showVectorFlag = 0;               // 15
    int showCorrVectorFlag = 0;           // 16
    double CorrVectorThres = 0.99;        // 17
    double miniVecSizeScaling = 0.2;      // 18
    int showTracerParticleFlag = 0;       // 19
    int numTracerParticles = 2000;        // 20
    int particleFeedInterval = 50;        // 21
    int showContourPaticlesFlag = 0;      // 22
    double particleSize = 0.2;            // 23
    int particleDivNum = 8;               // 24
    double particleVelocityMultiple = 1;  // 25
    int showStreamlineFlag = 0;           // 26
    float streamLineThickness = 0;        // 27
    int nLoopStreamline = 1;              // 28
    double velocityEpsilon = 0.01;        // 29
    int minMaxFlag = 0;                   // 30
    int scanningPixelWidthIBM = 5;        // 31
    int showGhostSolidFlag = 0;           // 32
    int nonBcObjectColorFlag = 0;         // 33
    int nonBcObjectColorR = 15;           // 34
    int nonBcObjectColorG = 200;          // 35
    int nonBcObjectColorB = 230;          // 36
    int showIsoSurfacesFlag = 0;          // 37
    int showCrosssectionXYFlag = 1;       // 38
    // 39: CaseParameters::zCrosssectionXY.
    int showCrosssectionYZFlag = 0;  // 40
    // 41: CaseParameters::xCrosssectionYZ.
    int showCrosssectionXZFlag = 0;  // 42
    // 43: CaseParameters::yCrosssectionXZ.
    int showCrosssectionVectorFlag = 1;  // 44
    int dispQuantFlag = 5;               // 45
    int animationRotationFlag = 0;       // 46
    int ndivDrawMeshForGraphic = 0;      // 47
    int bcAlphaSTL = 255;                // 48
    int bcAlphaUser = 255;               // 49
    int bcAlphaK = 130;                  // 50
    bool manualMinFlag = false;          // 51
    double manualMinValue = 0;           // 52
    bool manualMaxFlag = false;          // 53
    double manualMaxValue = 0;           // 54
    float cameraTheta0 = 0;              // 55
    float CameraTheta1 = 0;              // 56
    float cameraRadius = 0;              // 57
    float cameraPosX = 0;                // 58
    float cameraPosY = 0;                // 59
    float cameraPosZ = 0;                // 60
    float cameraTargetX = 0;             // 61
    float cameraTargetY = 0;             // 62
    float cameraTargetZ = 0;             // 63
    float cameraPerspectiveDeg = 60;     // 64
    int colormapFlag = 0;                // 65
    int probeRecordInterval = 10;        // 66
    int numProbes = 0;                   // 67
    int forceRecInterval = 10;           // 68
    bool showForce = false;              // 69
    int numRecForce = 0;                 // 70
    int heatLossRecInterval = 10;        // 71
    bool showHeatLoss = false;           // 72
    int numRecHeatLoss = 0;              // 73
    int skipTsScan = 10;                 // 74
};

// How a setting is stored and written: Int and Flag as "%d" (a flag as 0 or 1), Double and
// Float as "%.8e" (a float widened to double).
enum class VizKind { Int, Flag, Double, Float };

struct VizKeyInfo {
    int number;    // 0 … 74, or kVizCount for a key not in the list
    VizKind kind;  // Int for an unknown key
};

// mode 0 reads "./input/viz.txt" (relative to the project folder, the working directory),
// mode 1 writes it. Neither reports failure: a missing file changes nothing, a file that cannot
// be written is skipped.
void vizFile(CaseParameters& cp, VizSettings& viz, int mode);

// The same on an explicit path. Reading returns false (changing nothing) when the file cannot
// be read; writing returns false when the file could not be written whole.
bool readVizFile(const std::string& path, CaseParameters& cp, VizSettings& viz);
bool writeVizFile(const std::string& path, const CaseParameters& cp, const VizSettings& viz,
                  WriteFailure* failure = nullptr);

// Key of setting `number`; "NA" outside 0 … 74.
std::string_view vizKey(int number);

// Number and kind of the setting with exactly this key (letter case matters).
VizKeyInfo vizLookup(std::string_view key);

// One line of viz.txt, without its line end: the key left-aligned in 40 columns, a blank and
// the value ("%-40s %.8e" for reals, "%-40s %d" for ints and flags; an int takes the value
// truncated toward zero, a flag 1 when that truncated value is not 0). Empty for a number
// outside 0 … 74.
std::string vizLine(int number, double value);

// Current value of setting `number` as a double (0 outside 0 … 74), and the setter that applies
// the reading rules (truncation toward zero for ints, non-zero for flags, float for Float kind).
// setVizValue ignores, and returns false for, a number outside 0 … 74, a value that is not
// finite, and a value outside the range of an int or float setting.
double vizValue(const CaseParameters& cp, const VizSettings& viz, int number);
bool setVizValue(CaseParameters& cp, VizSettings& viz, int number, double value);

}  // namespace rv
