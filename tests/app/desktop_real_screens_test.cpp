// The whole cycle with the program's real screens on the scripted back end: start screen
// (ENTER: the previous project of .history) → confirmation → parameter editor → bitmap review
// → domain preview → 30 run frames → ESC → OK → the next cycle's start screen. Each screen is
// answered with ENTER once its 400 ms have passed; the frames are added as the script runs out,
// so the test does not depend on how many frames a screen takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/desktop.h"
#include "app/desktop_front_end.h"
#include "app/ui_text.h"
#include "desktop_stand_ins.h"
#include "kit/kit_scripted.h"
#include "ui/dialog_box.h"
#include "wiring.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using namespace rv::test;

// Answers every screen with ENTER: whenever the script is about to run out (and until told to
// stop), it adds 30 idle frames, ENTER and one idle frame.
class AnsweringKit : public ForwardingKit {
public:
    explicit AnsweringKit(ScriptedKit& kit) : ForwardingKit(kit), scripted_(kit) {}
    bool answering = true;
    void add(const std::vector<InputFrame>& frames) {
        scripted_.appendFrames(frames);
        total_ += static_cast<int>(frames.size());
    }
    PumpResult pumpMessages() override {
        if (answering && scripted_.framesPumped() + 2 >= total_) {
            std::vector<InputFrame> block = idle(30);
            block.push_back(key(Key::Enter));
            block.push_back(InputFrame::mouse(600, 300));
            add(block);
        }
        return ForwardingKit::pumpMessages();
    }

private:
    ScriptedKit& scripted_;
    int total_ = 1;  // frame 0, the state before the first pumping
};

TEST(DesktopRealScreens, WholeCycleFromTheStartScreenToTheNextOne) {
    const fs::path previous = fs::current_path();
    const fs::path start =
        fs::temp_directory_path() / ("rv_real_screens_" + std::to_string(getpid()));
    fs::remove_all(start);
    fs::create_directories(start);
    const fs::path project = start / "cavity";
    fs::copy(fs::path(RV_SOURCE_DIR) / "examples/cavity2d", project, fs::copy_options::recursive);
    setParameters(project, {{"parallel", "0"}, {"nx", "48"}, {"ny", "48"}, {"latts", "200"},
                            {"nfile", "10"}, {"nfig", "0"}});
    std::ofstream(start / ".history") << "fontSize 16\nlangFlag 1\nabsProjPath "
                                      << project.string() << "/\ndx11_use 1\n";
    fs::current_path(start);
    setWindowClosedAction([] { throw StopCycles{}; });

    ScriptedKit kit(864, 448, {InputFrame::mouse(600, 300)});
    AnsweringKit answering(kit);
    MenuKit menuKit(answering);
    std::unique_ptr<CycleScreens> screens = makeCycleScreens(menuKit);
    std::vector<int> runSteps;
    int cycles = 0;
    bool asked = false, answered = false;
    struct RecordingViews : StandInViews {
        std::function<void(Cycle&, int)> hook;
        void drawScene(Cycle& c, int mode) override {
            StandInViews::drawScene(c, mode);
            hook(c, mode);
        }
    } views;
    bool previewAnswered = false;
    views.hook = [&](Cycle& c, int mode) {
        if (mode == kDrawDomainPreview && !previewAnswered) {
            // The domain preview: from here the script is written out, ENTER after 400 ms.
            previewAnswered = true;
            answering.answering = false;
            std::vector<InputFrame> frames = idle(30);
            frames.push_back(key(Key::Enter));
            frames.push_back(InputFrame::mouse(600, 300));
            answering.add(frames);
        }
        if (mode != kDrawRun) return;
        runSteps.push_back(c.ctx.currentStep);
        if (runSteps.size() == 1) {
            // The run has begun: 30 frames, ESC, then OK on the question.
            std::vector<InputFrame> frames = idle(29);
            frames.push_back(key(Key::Escape));
            answering.add(frames);
        }
        if (c.ctx.terminatePending && !asked) {
            asked = true;
            DialogBox probe;
            setUpTerminationQuestion(probe, c.kit, c);
            probe.measure(c.kit, uiText(43, 0));
            for (const DialogBox::ButtonPlace& p : probe.buttonPlaces()) {
                if (p.result != 1) continue;
                const int x = p.x + 32, y = probe.buttonRowY + 32;
                answering.add({InputFrame::mouse(x, y), InputFrame::mouse(x, y, kLeftButton),
                               InputFrame::mouse(x, y), InputFrame::mouse(x, y)});
                answering.add(idle(3));
                answered = true;
            }
        }
    };
    RecordingLauncher launcher;
    // The next cycle's start screen is reached when a second cycle starts drawing it.
    struct CountingScreens : CycleScreens {
        CycleScreens* real = nullptr;
        int* cycles = nullptr;
        void beginCycle(Cycle& c) override {
            if (++*cycles == 2) throw StopCycles{};
            real->beginCycle(c);
        }
        int startScreen(Cycle& c) override { return real->startScreen(c); }
        int saveNewProjectDialog(Cycle& c) override { return real->saveNewProjectDialog(c); }
        int openInputFileDialog(Cycle& c) override { return real->openInputFileDialog(c); }
        int sourceScreen(Cycle& c) override { return real->sourceScreen(c); }
        int confirmScreen(Cycle& c) override { return real->confirmScreen(c); }
        void createParameterEditor(Cycle& c) override { real->createParameterEditor(c); }
        int parameterEditor(Cycle& c) override { return real->parameterEditor(c); }
        int runBoundaryReview(Cycle& c) override { return real->runBoundaryReview(c); }
        void endCycle(Cycle& c) override { real->endCycle(c); }
    } counting;
    counting.real = screens.get();
    counting.cycles = &cycles;
    Desktop d(menuKit, counting, views, launcher);
    EXPECT_THROW(d.run(), StopCycles);
    setWindowClosedAction([] { std::exit(0); });
    fs::current_path(previous);

    EXPECT_EQ(cycles, 2);  // the next cycle began
    EXPECT_TRUE(answered);
    ASSERT_GE(runSteps.size(), 31u);
    for (int s = 0; s < 30; ++s) ASSERT_EQ(runSteps[s], s);
    auto dump = [&](int step) {
        char name[16];
        std::snprintf(name, sizeof name, "%08d", step);
        return fs::exists(project / "dump" / name / "info.txt");
    };
    EXPECT_TRUE(dump(0) && dump(10) && dump(20));
    EXPECT_FALSE(dump(30));
    // The editor wrote param.txt back and the preview viz.txt and bmp.txt.
    EXPECT_TRUE(fs::exists(project / "input/viz.txt"));
    EXPECT_TRUE(fs::exists(project / "input/bmp.txt"));
    fs::remove_all(start);
}

}  // namespace
}  // namespace rv
