// The review screen and the bitmap list on the scripted kit: ENTER accepting one bitmap per
// 400 ms, cancel, the 3D-view press and resuming, drag and drop of the construction order into
// bmp.txt, and the bitmap list's open, create ("new!", next slot), full kind and delete.
#include "boundary/review_screen.h"

#include "../case/screen_fixture.h"
#include "base/files.h"
#include "base/image_file.h"
#include "boundary/bitmap_list_screen.h"
#include "boundary/domain_3d.h"
#include "case/case_setup.h"
#include "case/param_file.h"
#include "support/bmp_writer.h"

namespace rv {
namespace {

using test::ScreenTest;

class ReviewScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        std::filesystem::create_directories(dir / "input");
        VizSettings viz;
        ASSERT_EQ(deriveCase(newProjectRows(0, false), cs, viz), 1);
    }
    // A bitmap with a black left half and a blue block at the right.
    void paint(const std::string& name) {
        ASSERT_TRUE(writeFileAtomic("input/" + name, test::encodeBmp(60, 30, [](int x, int y) {
                                        if (x < 20) return 0x000000u;
                                        if (x > 40 && y > 10) return 0x0000FFu;
                                        return 0xFFFFFFu;
                                    })));
    }
    int legendX() const { return cs.windowWidth; }
    CaseParameters cs;
    BoundaryImages bimages;
    std::array<int, kNumBcClasses> present{};
};

TEST_F(ReviewScreenTest, NoReadableBitmapAcceptsAtOnce) {
    ASSERT_TRUE(writeFileAtomic("input/bcXY3.bmp", "BM broken"));
    BoundaryReview review;
    ScreenEnv& env = start(idle(3));
    EXPECT_EQ(runBoundaryReview(env, review, cs, bimages, present), 1);
    EXPECT_EQ(kit->framesPumped(), 0);
    ASSERT_EQ(review.skipped.size(), 1u);
    EXPECT_EQ(review.skipped[0].file, "./input/bcXY3.bmp");
}

TEST_F(ReviewScreenTest, HeldEnterAcceptsOneBitmapPer400Ms) {
    paint("bcXY0.bmp");
    paint("bcYZ2.bmp");
    BoundaryReview review;
    ScreenEnv& env = start(std::vector<InputFrame>(80, keys({Key::Enter})));
    kit->waitMs(1000);  // long after the previous screen opened: ENTER held from there counts not
    EXPECT_EQ(runBoundaryReview(env, review, cs, bimages, present), 1);
    EXPECT_EQ(kit->framesPumped(), 50);             // 25 frames of 16 ms for each bitmap
    EXPECT_EQ(ctx.screenOpenedMs, 1000 + 50 * 16);  // accepting a bitmap restarts the debounce
    EXPECT_EQ(present[kBcBlack], 1);
    EXPECT_EQ(present[kBcBlue], 1);
    EXPECT_TRUE(drewText("Loading and processing ./input/bcXY0.bmp."));
    EXPECT_TRUE(drewText("Loading and processing ./input/bcYZ2.bmp."));
}

TEST_F(ReviewScreenTest, EscapeAndCancelEndTheReview) {
    paint("bcXY0.bmp");
    // The Cancel button keeps to the right edge of the image area (the legend's left edge).
    const int b = 51;
    const int cancelX = int(legendX() - 2.8 * b) + b / 2,
              buttonY = int(cs.windowHeight - 1.8 * b) + b / 2;
    const std::vector<std::vector<InputFrame>> scripts = {{keys({Key::Escape})},
                                                          clickAt(cancelX, buttonY)};
    for (const auto& frames : scripts) {
        BoundaryReview review;
        ScreenEnv& env = start(frames);
        EXPECT_EQ(runBoundaryReview(env, review, cs, bimages, present), -1);
        EXPECT_FALSE(review.resume);
        EXPECT_EQ(present[kBcBlack], 0);  // nothing accepted
        deleteImageResources(*kit, images);
        deleteFonts(*kit, fonts);
    }
    EXPECT_EQ(closed, 0);
}

TEST_F(ReviewScreenTest, PressOnTheImageAsksForThe3DViewAndResumes) {
    paint("bcXY0.bmp");
    BoundaryReview review;
    ScreenEnv& env = start(clickAt(100, 100));
    EXPECT_EQ(runBoundaryReview(env, review, cs, bimages, present), 0);
    EXPECT_TRUE(review.resume);
    EXPECT_EQ(review.kind, 0);
    EXPECT_EQ(review.slot, 0);
    const int blackCount = bimages.colors.entries[kBcBlack].pixelCount;
    EXPECT_GT(blackCount, 0);
    // Called again: the same bitmap, counted once.
    kit->appendFrames(std::vector<InputFrame>(30, keys({Key::Enter})));
    EXPECT_EQ(runBoundaryReview(env, review, cs, bimages, present), 1);
    EXPECT_EQ(bimages.colors.entries[kBcBlack].pixelCount, blackCount);
}

TEST_F(ReviewScreenTest, DraggingBlueAboveBlackIsWrittenToBmpTxt) {
    paint("bcXY0.bmp");
    // Legend rows are 80 px (F = 16): Black's row 0 … 80, Blue's 80 … 160; the grab area runs
    // from the legend's left edge to the end of "Strtch".
    const int x = legendX() + 20;
    std::vector<InputFrame> f = {InputFrame::mouse(x, 120), InputFrame::mouse(x, 120, kLeftButton),
                                 InputFrame::mouse(x, 60, kLeftButton),
                                 InputFrame::mouse(x, 40, kLeftButton), InputFrame::mouse(x, 40)};
    add(f, std::vector<InputFrame>(30, keys({Key::Enter}, 5, 5)));
    BoundaryReview review;
    ScreenEnv& env = start(f);
    EXPECT_EQ(runBoundaryReview(env, review, cs, bimages, present), 1);
    EXPECT_LT(bimages.colors.entries[kBcBlue].orderRank,
              bimages.colors.entries[kBcBlack].orderRank);
    ASSERT_TRUE(writeBmpTxt(bimages.colors));
    BcColorList read;
    ASSERT_TRUE(readBmpTxt(read));
    EXPECT_EQ(read.entries[kBcBlue].orderRank, bimages.colors.entries[kBcBlue].orderRank);
    EXPECT_EQ(read.entries[kBcBlack].orderRank, bimages.colors.entries[kBcBlack].orderRank);
}

TEST(SquarePreview, PowerOfTwoEdgeAndZxTurnedByHalfATurn) {
    RgbImage img;
    img.width = 4;
    img.height = 2;
    img.pixels.assign(4 * 2 * 3, 255);
    img.pixels[0] = img.pixels[1] = img.pixels[2] = 0;  // top-left black
    const RgbaImage xy = squarePreview(img, kPlaneXY, 300);
    ASSERT_EQ(xy.width, 256);
    EXPECT_EQ(xy.at(0, 0), rgb(0, 0, 0));
    EXPECT_EQ(xy.at(255, 255), rgb(255, 255, 255));
    const RgbaImage zx = squarePreview(img, kPlaneZX, 256);
    ASSERT_EQ(zx.width, 256);
    EXPECT_EQ(zx.at(255, 255), rgb(0, 0, 0));
    EXPECT_EQ(zx.at(0, 0), rgb(255, 255, 255));
}

class BitmapListTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        std::filesystem::create_directories(dir / "input");
    }
    void paint(const std::string& name) {
        ASSERT_TRUE(
            writeFileAtomic("input/" + name, test::encodeBmp(4, 4, [](int, int) { return 0u; })));
    }
    ScreenEnv& startWithRunner(std::vector<InputFrame> frames, bool editorStarts = true) {
        ScreenEnv& env = start(std::move(frames));
        env.runner = [this, editorStarts](Kit&, const std::vector<std::string>& argv, bool wait) {
            launched.push_back(argv);
            waited = wait;
            return editorStarts;
        };
        return env;
    }
    std::vector<std::vector<std::string>> launched;
    bool waited = false;
};

// Layout at F = 16 on the scripted kit: columns 148 px wide from x = 210, rows 26 px from
// y = 73; the add entries on y = 359; delete buttons 16 px at x = column + 117.
constexpr int kAddY = 365;
int addX(int kind) {
    return 215 + 148 * kind;
}

TEST_F(BitmapListTest, EntriesListExistingBitmapsAndTheNextSlots) {
    for (int s = 0; s < 10; ++s) paint("bcXY" + std::to_string(s) + ".bmp");
    paint("bcZX3.bmp");
    ASSERT_TRUE(writeFileAtomic("input/bcYZ0.bmp", "not an image"));
    const std::vector<BitmapListEntry> e = bitmapListEntries();
    ASSERT_EQ(e.size(), 14u);
    EXPECT_EQ(e[0].label, "bcXY0.bmp");
    EXPECT_EQ(e[10].label, "bcZX3.bmp");
    EXPECT_EQ(e[11].label, "[+] -");
    EXPECT_TRUE(e[11].file.empty());
    EXPECT_EQ(e[12].label, "[+] bcYZ0.bmp");
    EXPECT_EQ(e[13].label, "[+] bcZX4.bmp");
}

TEST_F(BitmapListTest, AddEntryCreatesAWhiteBitmapAndOpensIt) {
    BitmapList list;
    ScreenEnv& env = startWithRunner(clickAt(addX(1), kAddY));
    EXPECT_EQ(runBitmapList(env, list), kBitmapListActed);
    const RgbImage made = loadRgbImage("input/bcYZ0.bmp");
    ASSERT_EQ(made.width, 200);
    ASSERT_EQ(made.height, 100);
    EXPECT_EQ(made.rgb(0, 0), 0xFFFFFFu);
    EXPECT_EQ(made.rgb(199, 99), 0xFFFFFFu);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].back(), "input/bcYZ0.bmp");
    EXPECT_TRUE(waited);
    EXPECT_EQ(list.lastCreated, "bcYZ0.bmp");
    deleteImageResources(*kit, images);
    deleteFonts(*kit, fonts);

    // Shown again: the new bitmap with its mark, and the next slot to add.
    ScreenEnv& again = startWithRunner({keys({Key::Escape})});
    std::vector<InputFrame> frames(30, InputFrame::mouse(1, 1));
    frames.push_back(keys({Key::Enter}));
    kit->appendFrames(frames);
    EXPECT_EQ(runBitmapList(again, list), 0);
    EXPECT_TRUE(drewText("new!"));
    EXPECT_TRUE(drewText("[+] bcYZ1.bmp"));
}

TEST_F(BitmapListTest, FullKindAddsNothingAndAMissingEditorIsReported) {
    for (int s = 0; s < 10; ++s) paint("bcXY" + std::to_string(s) + ".bmp");
    {
        BitmapList list;
        std::vector<InputFrame> f = clickAt(addX(0), kAddY);
        add(f, idle(30));
        f.push_back(keys({Key::Enter}));
        ScreenEnv& env = startWithRunner(f);
        EXPECT_EQ(runBitmapList(env, list), 0);
        EXPECT_TRUE(launched.empty());
        deleteImageResources(*kit, images);
        deleteFonts(*kit, fonts);
    }
    // An existing bitmap with no editor to start: the message says how to install one.
    BitmapList list;
    std::vector<InputFrame> f = clickAt(220, 73 + 13);
    add(f, idle(30));
    f.push_back(keys({Key::Enter}));
    ScreenEnv& env = startWithRunner(f, false);
    EXPECT_EQ(runBitmapList(env, list), kBitmapListActed);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].back(), "input/bcXY0.bmp");
    EXPECT_TRUE(drewText("No image editor could be started."));
}

TEST_F(BitmapListTest, DeleteAsksAndRemovesOnlyThatBitmap) {
    paint("bcXY0.bmp");
    paint("bcXY1.bmp");
    BitmapList list;
    // bcXY0.bmp's delete button: x = 210 + 148 - 15 - 16 = 327, y = 73 + 2 = 75, 16 × 16.
    std::vector<InputFrame> f = clickAt(335, 83);
    add(f, idle(30));
    f.push_back(keys({Key::Enter}));
    ScreenEnv& env = startWithRunner(f);
    EXPECT_EQ(runBitmapList(env, list), kBitmapListActed);
    EXPECT_TRUE(drewText("bcXY0.bmp will be removed."));
    EXPECT_FALSE(fileExists("input/bcXY0.bmp"));
    EXPECT_TRUE(fileExists("input/bcXY1.bmp"));
    EXPECT_TRUE(launched.empty());
}

}  // namespace
}  // namespace rv
