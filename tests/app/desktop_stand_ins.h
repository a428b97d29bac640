// Stand-ins for the screens before the run and for the scene, for tests of the desktop cycle:
// they do what the cycle needs of the real ones (choose the project of .history, derive the
// case, accept every bitmap; record what was drawn) and nothing more.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/run_driver.h"
#include "boundary/domain_3d.h"
#include "case/case_setup.h"
#include "case/param_file.h"
#include "kit/kit_scripted.h"

namespace rv::test {

namespace fs = std::filesystem;

struct StopCycles {};  // thrown by a stand-in to end the program in a test

// The screens before the run, reduced to what the cycle needs of them.
class StandInScreens : public CycleScreens {
public:
    std::function<int(Cycle&)> onStart = [](Cycle&) { return 1; };
    int starts = 0, editors = 0, reviews = 0;
    std::string dialogFile;  // what the file dialogs "choose"

    int startScreen(Cycle& c) override {
        ++starts;
        return onStart(c);
    }
    int saveNewProjectDialog(Cycle& c) override { return chooseFile(c); }
    int openInputFileDialog(Cycle& c) override { return chooseFile(c); }
    int sourceScreen(Cycle&) override { return 1; }
    int confirmScreen(Cycle& c) override {
        std::string folder = c.settings.absProjPath;
        if (!c.process.chosenInputFile.empty())
            folder = fs::path(c.process.chosenInputFile).parent_path().parent_path().string() + "/";
        c.ctx.projectPath = folder;
        c.settings.absProjPath = folder;
        return chdir(folder.c_str()) == 0 ? 1 : -1;
    }
    void createParameterEditor(Cycle& c) override { readParamFile(c.rows, false); }
    int parameterEditor(Cycle& c) override {
        ++editors;
        CaseSetupOptions options;
        options.maxThreads = 1;
        return deriveCase(c.rows, c.ctx.caseParams, c.ctx.viz, options) == 1 ? 1 : -1;
    }
    int runBoundaryReview(Cycle& c) override {
        ++reviews;
        reviewAllBitmaps(c.ctx.caseParams, c.bitmaps, c.boundary->colorPresent);
        return 1;
    }

private:
    int chooseFile(Cycle& c) {
        c.process.chosenInputFile = dialogFile;
        return dialogFile.empty() ? -1 : 0;
    }
};

// The scene, reduced to a record of what was drawn.
class StandInViews : public CycleViews {
public:
    std::vector<int> modes;
    std::vector<int> runSteps;  // currentStep of every run frame
    std::function<void(Cycle&)> onRunFrame = [](Cycle&) {};

    void createScene(Cycle&) override {}
    void setUpScene(Cycle&) override {}
    void drawScene(Cycle& c, int mode) override {
        modes.push_back(mode);
        c.kit.drawBox(0, 0, 10, 10, rgb(0, 0, 255), Fill::Solid);
        if (mode == kDrawRun) {
            runSteps.push_back(c.ctx.currentStep);
            onRunFrame(c);
        }
    }
    void destroyScene(Cycle&) override {}
};

class RecordingLauncher : public Launcher {
public:
    std::vector<LaunchCommand> commands;
    int launch(const LaunchCommand& command) override {
        commands.push_back(command);
        return 0;
    }
};

inline std::vector<InputFrame> idle(int n) { return std::vector<InputFrame>(n, InputFrame::mouse(600, 300)); }
inline void append(std::vector<InputFrame>& to, const std::vector<InputFrame>& more) {
    to.insert(to.end(), more.begin(), more.end());
}
inline InputFrame key(Key k) {
    InputFrame f = InputFrame::pressKeys({k});
    f.mouseX = 600;
    f.mouseY = 300;
    return f;
}

// Sets (or adds) parameter rows of a project's param.txt.
inline void setParameters(const fs::path& project,
                   const std::vector<std::pair<std::string, std::string>>& values) {
    const fs::path previous = fs::current_path();
    fs::current_path(project);
    std::vector<ParameterEntry> rows;
    ASSERT_GT(readParamFile(rows, false), 0);
    for (const auto& [name, value] : values) {
        bool found = false;
        for (ParameterEntry& r : rows)
            if (!r.isHeading && r.name == name) r.value = value, found = true;
        if (!found) rows.push_back(makeParameterRow(name, value, false));
    }
    ASSERT_TRUE(writeParamFile(rows, false));
    fs::current_path(previous);
}

}  // namespace rv::test
