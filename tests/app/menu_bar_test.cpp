/*
 * Scripted input is played through a MenuKit wrapped around another kit, and the tests check which
 * command ids come out. Each pumpMessages() moves the script on by one frame and lets the menu act
 * on it before a screen can ask for keys or buttons, so the tests also check that input used by
 * the menu stays hidden from the screens. present() adds the bar to the frame, which is checked
 * once through recorded draw calls and once through rendered pixels. The remaining tests compare
 * the menu's ids, labels and help page names directly.
 */
#include "app/menu_bar.h"

#include <gtest/gtest.h>

#include "app/ui_text.h"
#include "base/image_file.h"
#include "kit/kit_scripted.h"

#include <cstdlib>

namespace rv {
namespace {

TEST(MenuBar, ItemsIdsTextsAndMnemonicsInBothLanguages) {
    const std::vector<MenuItem> menu = defaultMenu();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menuLabel(uiText(menu[0].textId, 0)).text, "File (F)");
    EXPECT_EQ(menuLabel(uiText(menu[0].textId, 0)).mnemonic, 'F');
    EXPECT_EQ(menuLabel(uiText(menu[1].textId, 1)).text, "ヘルプ (H)");
    ASSERT_EQ(menu[0].children.size(), 4u);
    EXPECT_EQ(menu[0].children[0].id, kMenuNewProject);
    EXPECT_EQ(menu[0].children[1].textId, 1);
    EXPECT_EQ(menu[0].children[1].children[0].id, kMenuLoadSimulation);
    EXPECT_EQ(menu[0].children[1].children[1].id, kMenuLoadAnalysis);
    EXPECT_TRUE(menu[0].children[2].separator());
    EXPECT_EQ(menu[0].children[3].id, kMenuExit);
    const int helpIds[] = {kMenuHelpParameters, kMenuHelpInterface, kMenuHelpExamples, 0,
                           kMenuHelpUpdates};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(menu[1].children[i].id, helpIds[i]);
    // underlineAt has to index the returned text and not the string passed in, where the & still
    // shifts the X by one place.
    const MenuLabel l = menuLabel("Exit (&X)");
    EXPECT_EQ(l.mnemonic, 'X');
    EXPECT_EQ(l.text.substr(l.underlineAt, 1), "X");
}

// The flag chooses between two files for one help item: true gives the bare name, false the name
// with _en.
TEST(MenuBar, HelpPagesFollowTheWindowLanguage) {
    EXPECT_EQ(helpPageName(kMenuHelpParameters, false), "param_en.html");
    EXPECT_EQ(helpPageName(kMenuHelpParameters, true), "param.html");
    EXPECT_EQ(helpPageName(kMenuHelpInterface, false), "display_en.html");
    EXPECT_EQ(helpPageName(kMenuHelpExamples, true), "examples_top.html");
    EXPECT_EQ(helpPageName(kMenuHelpUpdates, false), "updates_en.html");
    EXPECT_EQ(helpPageName(kMenuExit, false), "");
}

// Without this extra frame the first scripted one would be the kit's starting state, and a key or
// button already held in it would not arrive as a new press.
std::vector<InputFrame> withIdleStart(std::vector<InputFrame> frames) {
    frames.insert(frames.begin(), InputFrame::mouse(300, 250));
    return frames;
}

// Runs the frames through a menu kit and collects the commands chosen.
struct MenuRun {
    // Frame 0 is the state before the first pumping: an idle frame goes first.
    explicit MenuRun(std::vector<InputFrame> frames)
        : kit(400, 300, withIdleStart(std::move(frames))), menuKit(kit) {
        // The handler keeps a pointer to this object, so a MenuRun has to stay where it was
        // constructed and must not be copied or moved.
        menuKit.setCommandHandler([this](int id) { commands.push_back(id); });
    }
    void playAll() {
        while (menuKit.pumpMessages() == PumpResult::Running) {
            // The button is asked for through menuKit, as a screen would do it; asking the inner
            // kit would also show the presses that the menu consumed.
            screenSawButton = screenSawButton || menuKit.mouseDown(MouseButton::Left);
            menuKit.present();
            menuKit.clear();
        }
    }
    // The kit must stay declared before menuKit: members are initialised in declaration order, and
    // menuKit is constructed from the kit.
    ScriptedKit kit;
    MenuKit menuKit;
    std::vector<int> commands;
    bool screenSawButton = false;
};

TEST(MenuBar, ClickOpensThePopupAndAClickOnAnItemChoosesIt) {
    MenuRun probe({InputFrame::mouse(1, 1)});
    probe.menuKit.menu().layout(probe.kit);
    const MenuBar::Box file = probe.menuKit.menu().topBox(0);
    const int fx = (file.x0 + file.x1) / 2, fy = (file.y0 + file.y1) / 2;
    MenuBar& m = probe.menuKit.menu();
    // Open File to learn where its first item is.
    InputSnapshot press;
    press.mouseX = fx, press.mouseY = fy, press.mouseButtons = 1, press.mouseInWindow = true;
    InputSnapshot idle = press;
    idle.mouseButtons = 0;
    // The two snapshots differ only in the button, which is enough to open the popup without a
    // script. itemBox(0) is read while the popup is open.
    m.handleInput(probe.kit, press, idle);
    ASSERT_TRUE(m.open());
    const MenuBar::Box item = m.itemBox(0);
    m.close();

    const int ix = (item.x0 + item.x1) / 2, iy = (item.y0 + item.y1) / 2;
    // The positions found with the probe hold here because both kits are 400 by 300. The script
    // presses and releases on the title, moves to the item, then presses and releases there;
    // exactly one command may result from the two clicks.
    MenuRun run({InputFrame::mouse(fx, fy), InputFrame::mouse(fx, fy, kLeftButton),
                 InputFrame::mouse(fx, fy), InputFrame::mouse(ix, iy), InputFrame::mouse(ix, iy, kLeftButton),
                 InputFrame::mouse(ix, iy), InputFrame::mouse(ix, iy)});
    run.playAll();
    ASSERT_EQ(run.commands.size(), 1u);
    EXPECT_EQ(run.commands[0], kMenuNewProject);
    // The screens never saw the presses the menu used.
    EXPECT_FALSE(run.screenSawButton);
    EXPECT_FALSE(run.menuKit.menu().open());
}

// The default pointer position is that of the idle frame, so the pointer rests while keys are
// played and the highlight is moved by the keys alone.
InputFrame keys(std::vector<Key> held, int x = 300, int y = 250) {
    InputFrame f = InputFrame::pressKeys(std::move(held));
    f.mouseX = x;
    f.mouseY = y;
    return f;
}

// The empty frames between keys are releases; without them a second Down would be the same key
// still held, not a new press. An opened popup starts with item 0 highlighted, so in the second
// run two Downs go from 0 to 2, which is Examples.
TEST(MenuBar, AltMnemonicsArrowsEnterAndEscape) {
    // Alt+F, then L opens the Load popup, A chooses "In Analysis Mode".
    MenuRun a({keys({Key::LeftAlt}), keys({Key::LeftAlt, Key::F}), keys({}), keys({Key::L}),
               keys({}), keys({Key::A}), keys({})});
    a.playAll();
    EXPECT_EQ(a.commands, std::vector<int>{kMenuLoadAnalysis});

    // Alt+H, Down twice, Enter: Examples.
    MenuRun b({keys({Key::LeftAlt, Key::H}), keys({}), keys({Key::Down}), keys({}),
               keys({Key::Down}), keys({}), keys({Key::Enter}), keys({})});
    b.playAll();
    EXPECT_EQ(b.commands, std::vector<int>{kMenuHelpExamples});

    // Alt+F, Down to "Load Existing Project", Right opens it, Enter: simulation mode.
    MenuRun c({keys({Key::LeftAlt, Key::F}), keys({}), keys({Key::Down}), keys({}),
               keys({Key::Right}), keys({}), keys({Key::Enter}), keys({})});
    c.playAll();
    EXPECT_EQ(c.commands, std::vector<int>{kMenuLoadSimulation});

    // ESC closes without a command; the ESC is not seen by the screen either.
    MenuRun d({keys({Key::LeftAlt, Key::F}), keys({}), keys({Key::Escape}), keys({})});
    bool screenSawEscape = false;
    while (d.menuKit.pumpMessages() == PumpResult::Running)
        screenSawEscape = screenSawEscape || d.menuKit.keyDown(Key::Escape);
    EXPECT_TRUE(d.commands.empty());
    EXPECT_FALSE(d.menuKit.menu().open());
    EXPECT_FALSE(screenSawEscape);
}

// No second Alt+F is played before X, so Exit can be chosen only if the disabled item left the
// popup open.
TEST(MenuBar, DisabledItemsDoNothingAndExitClosesTheWindow) {
    MenuRun run({keys({Key::LeftAlt, Key::F}), keys({}), keys({Key::N}), keys({}),
                 keys({Key::X}), keys({}), keys({})});
    run.menuKit.menu().enableItem(kMenuNewProject, false);
    int pumps = 0;
    PumpResult r = PumpResult::Running;
    while ((r = run.menuKit.pumpMessages()) == PumpResult::Running) ++pumps;
    EXPECT_EQ(run.commands, std::vector<int>{kMenuExit});
    // The pumpings deliver Alt+F, release, N, release and then X. The first four return Running
    // and are counted; the fifth returns Closed and ends the loop.
    EXPECT_EQ(pumps, 4);  // the pumping that chose Exit reports the window closed
    EXPECT_EQ(run.menuKit.pumpMessages(), PumpResult::Closed);
    run.menuKit.menu().reset();
    EXPECT_TRUE(run.menuKit.menu().itemEnabled(kMenuNewProject));
}

TEST(MenuBar, DrawnOnEveryPresentedFrameInTheMenuLanguage) {
    ScriptedKit kit(400, 300, {InputFrame::mouse(300, 200)});
    MenuKit menuKit(kit);
    menuKit.menu().setLanguage(true);
    menuKit.pumpMessages();
    menuKit.present();
    ASSERT_EQ(kit.presentedFrames().size(), 1u);
    bool help = false, bar = false;
    for (const DrawCall& c : kit.presentedFrames()[0]) {
        help = help || (c.kind == DrawKind::Text && c.text == "ヘルプ (H)");
        bar = bar || (c.kind == DrawKind::Box && c.x0 == 0 && c.y0 == 0 && c.x1 == 400 &&
                      c.y1 == MenuBar::barHeight(16));
    }
    EXPECT_TRUE(help);
    EXPECT_TRUE(bar);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// The bar and an open popup drawn by the real renderer, in Japanese: light bar, dark text,
// the popup's frame below the open title, the submenu arrow.
TEST(MenuBarPicture, OpenFileMenuInJapanese) {
    std::vector<InputFrame> frames = {InputFrame::mouse(600, 300), InputFrame::pressKeys({Key::LeftAlt, Key::F}),
                                      InputFrame{}};
    for (InputFrame& f : frames) f.mouseX = 600, f.mouseY = 300;
    frames.push_back(InputFrame::pressKeys({Key::Down}));
    frames.back().mouseX = 600, frames.back().mouseY = 300;
    std::string error;
    std::unique_ptr<Kit> kit = createOffscreenKit(640, 320, frames, &error);
    // A machine that cannot create the offscreen renderer skips this test instead of failing it.
    if (!kit) GTEST_SKIP() << error;
    MenuKit menuKit(*kit);
    menuKit.menu().setLanguage(true);
    kit->setBackgroundColor(rgb(255, 255, 255));
    // Frame 0 is the starting state, so three pumpings reach the Down in frame 3, which moves the
    // highlight from item 0 to item 1.
    for (int i = 0; i < 3; ++i) menuKit.pumpMessages();
    ASSERT_TRUE(menuKit.menu().open());
    menuKit.clear();
    menuKit.present();
    const RgbImage img = kit->readPixels(0, 0, 640, 320);
    if (const char* dir = std::getenv("RV_PICTURE_DIR"))
        writePngFile(std::string(dir) + "/menu_ja.png", 640, 320, 3, img.pixels.data());
    const MenuBar& m = menuKit.menu();
    const MenuBar::Box item = m.itemBox(1);  // "Load Existing Project", highlighted
    EXPECT_EQ(img.rgb(2, 2), 0xF0F0F0u);                       // the bar
    EXPECT_EQ(img.rgb(item.x0 + 4, (item.y0 + item.y1) / 2), 0xCCE8FFu);  // highlighted item
    int dark = 0;
    // The low byte is blue. The highlight 0xCCE8FF has 255 there, so values under 100 come from
    // the text and not from the background.
    for (int x = item.x0; x < item.x1; ++x)
        if ((img.rgb(x, (item.y0 + item.y1) / 2) & 0xFF) < 100) ++dark;
    EXPECT_GT(dark, 10) << "no text in the item";
    EXPECT_EQ(img.rgb(item.x1 + 40, item.y1 + 40), 0xFFFFFFu);  // beside the popup: untouched
}

}  // namespace
}  // namespace rv
