// Pixel tests through the off-screen renderer: the gallery renders and shows its widgets, and
// widget looks come out in the colours the screens rely on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "app/fonts.h"
#include "app/images.h"
#include "base/image_file.h"
#include "gallery_scene.h"
#include "ui/button.h"
#include "ui/dialog_box.h"

namespace rv {
namespace {

// EXPECT records the failure with its message but does not stop, because gtest's ASSERT macros
// cannot be used in a function that returns a value; callers must therefore test for null before
// using the kit.
std::unique_ptr<Kit> offscreen(int w, int h) {
    std::string error;
    std::unique_ptr<Kit> kit = createOffscreenKit(w, h, &error);
    EXPECT_NE(kit, nullptr) << error;
    return kit;
}

// Red goes in the high byte, the layout img.rgb returns: (41, 57, 85) becomes 0x293955. Each
// channel must be 0 to 255, or it spills into its neighbour.
std::uint32_t packed(int r, int g, int b) {
    return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
}

// Averages every channel byte, with no weighting by colour. The image must not be empty, as 0 / 0
// would give no number.
double meanBrightness(const RgbImage& img) {
    double sum = 0;
    for (std::uint8_t v : img.pixels) sum += v;
    return sum / double(img.pixels.size());
}

TEST(Gallery, RendersEveryWidgetSection) {
    auto kit = offscreen(kGalleryWidth, kGalleryHeight);
    ASSERT_NE(kit, nullptr);
    drawGallery(*kit);
    const RgbImage img = kit->readPixels(0, 0, kGalleryWidth, kGalleryHeight);
    ASSERT_EQ(img.width, kGalleryWidth);
    std::set<std::uint32_t> colours;
    int nonWhite = 0;
    for (int y = 0; y < img.height; y += 2) {
        for (int x = 0; x < img.width; x += 2) {
            const std::uint32_t c = img.rgb(x, y);
            colours.insert(c);
            if (c != 0xFFFFFF) ++nonWhite;
        }
    }
    EXPECT_GT(colours.size(), 1000u);
    // Sampling each second pixel both ways takes a quarter of the image, and the second division
    // by 4 asks that a quarter of those samples be non-white.
    EXPECT_GT(nonWhite, img.width * img.height / 4 / 4);
    EXPECT_EQ(img.rgb(5, 5), packed(41, 57, 85));  // header band in the message-bar colour
    // The dialog section's dark ground and the white fill of its first box.
    EXPECT_EQ(img.rgb(25, 445), packed(41, 57, 85));
    EXPECT_EQ(img.rgb(60, 584), 0xFFFFFFu);
}

TEST(Gallery, WritesAPngThatDecodes) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("rv_gallery_test_png_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "gallery.png").string();
    std::string error;
    ASSERT_TRUE(renderGallery(path, &error)) << error;
    const RgbImage img = loadRgbImage(path);
    EXPECT_EQ(img.width, kGalleryWidth);
    EXPECT_EQ(img.height, kGalleryHeight);
    std::filesystem::remove_all(dir);
}

TEST(WidgetPixels, LatchedButtonIsDarkerAndTextButtonHighlightIsGreen) {
    auto kit = offscreen(300, 100);
    ASSERT_NE(kit, nullptr);
    ImageResources images;
    createImageResources(*kit, images);
    kit->setBackgroundColor(rgb(255, 255, 255));
    kit->clear();
    Button normal, latched;
    for (Button* b : {&normal, &latched}) {
        b->width = b->height = 64;
        b->pressOffset = 1;
    }
    normal.update(*kit, 10, 10, images.buttonTiles[kTileAdd], 0);
    latched.update(*kit, 100, 10, images.buttonTiles[kTileAdd], 1);
    Button text;
    text.width = 60;
    text.height = 30;
    text.highlightColor = rgb(0, 255, 0);
    text.update(*kit, 200, 20, 0, 0, ButtonDraw::Shown, Highlight::On);
    // Both areas start 10 pixels inside their 64 pixel buttons and end 14 short of the far edge,
    // so edges and background stay out of the averages.
    const double a = meanBrightness(kit->readPixels(20, 20, 40, 40));
    const double b = meanBrightness(kit->readPixels(110, 20, 40, 40));
    EXPECT_LT(b, a * 0.85);  // 64/255 black over the face
    // (250, 250, 250) with (0, 255, 0) at alpha 32 over it, away from the label.
    const RgbImage fill = kit->readPixels(203, 23, 1, 1);
    // 223 is 255 - 32, the share left of the base colour: red and blue drop to 218, while green
    // gets 32 back and stays at 250.
    EXPECT_NEAR(fill.pixels[0], 250 * 223 / 255, 3);
    EXPECT_NEAR(fill.pixels[1], 250, 3);
    EXPECT_NEAR(fill.pixels[2], 250 * 223 / 255, 3);
    // The images were created on this kit, so they are released while it still exists.
    deleteImageResources(*kit, images);
}

TEST(WidgetPixels, DialogStylesFillAndDim) {
    auto kit = offscreen(640, 320);
    ASSERT_NE(kit, nullptr);
    AppFonts fonts;
    createFonts(*kit, fonts, 16, false);
    kit->setBackgroundColor(rgb(255, 255, 255));
    kit->clear();
    DialogBox box;
    box.create(*kit, 16, fonts[FontId::Text]);
    box.style = 1;
    box.dimAlpha = 128;
    box.run(*kit, "tip", 1, 0);
    // The short text does not reach the last ten pixels before the right edge, so the sample holds
    // bare fill.
    const RgbImage inside = kit->readPixels(box.x + box.width - 10, box.y + box.height / 2, 1, 1);
    EXPECT_EQ(inside.rgb(0, 0), packed(0, 180, 255));
    const RgbImage outside = kit->readPixels(2, 2, 1, 1);
    EXPECT_NEAR(outside.pixels[0], 127, 3);  // white dimmed by black at alpha 128
    deleteFonts(*kit, fonts);
}

}  // namespace
}  // namespace rv
