// AppContext: the state of one cycle of the program: the case (CaseParameters), the view
// settings (VizSettings), the log state of the run, and the run counters and interaction flags
// the run driver reads and writes. The interface part (fonts, layout) is added by the desktop
// side; nothing here refers to drawing. Depends on the case, output and time-step headers only.
#pragma once

#include <cstdint>
#include <string>

#include "case/case_parameters.h"
#include "case/viz_settings.h"
#include "output/logs.h"
#include "solver/time_step.h"

namespace rv {

inline constexpr const char* kProductName = "Rheovantic+";
inline constexpr const char* kProductVersion = "2025R1.0";

// What the per-frame input reader found: the pointer, its buttons and the modifier keys, and
// what the view makes of them (orbit, pan, zoom, clicks).
struct InputFlags {
    int mouseX = 0, mouseY = 0;
    int previousMouseX = 0, previousMouseY = 0;
    int wheel = 0;  // notches since the previous read
    bool leftHeld = false, rightHeld = false;
    bool inside = false;  // the pointer is inside the window
    bool shiftHeld = false, ctrlHeld = false;
    bool orbit = false;        // left held without Shift
    bool pan = false;          // right held
    bool zoomAllowed = false;  // neither Shift nor Ctrl held
    bool leftClick = false, rightClick = false;  // released where pressed, this frame
};

struct AppContext {
    std::string productName = kProductName;
    std::string version = kProductVersion;
    std::string projectPath;

    CaseParameters caseParams;
    VizSettings viz;
    LogState logs;

    bool analysisMode = false;
    int dumpStepRequest = 0;  // analysis: +1 next dump, -1 previous, 0 nothing

    // Step being shown or computed, and the simulated time (s). The time step is
    // caseParams.deltat, the one value the solver reads; cmode, ageFlag, sts, latts, nfig and
    // nfile are read from caseParams as well, and skipTsScan from viz.
    int currentStep = 0;
    double simTime = 0;
    double deltat() const { return caseParams.deltat; }

    // Running average of milliseconds per step (updated by the status line, or by the
    // front end that stands in for it).
    double avgStepMs = 0;
    std::int64_t stepStartMs = 0, stepEndMs = 0, drawEndMs = 0;

    // Extremes and Courant number of the last time-step control.
    VelocityExtremes extremes;
    double maxCfl = 0;

    bool terminatePending = false;
    bool terminateConfirmed = false;
    bool userInteracting = false;
    bool panelActive = false;
    bool snapshotRequest = false;
    bool restartRequested = false;
    bool uiJapanese = false;
    bool menuJapanese = false;

    InputFlags input;
    // The view's camera-reset request (Space, or the side panel's "Reset camera").
    bool cameraResetRequest = false;

    int fontSize = 16;
    std::int64_t screenOpenedMs = 0;
    int keyDebounceMs = 400;
    int frameWaitMs = 0;

    // The run is held (no step, the same step drawn again).
    bool held() const { return terminatePending || userInteracting || panelActive; }
};

}  // namespace rv
