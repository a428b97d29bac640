/*
 * Checks how font sizes, faces and handles follow from a base size F and the language, using a
 * scripted kit in place of a real window. Size and face choice are tested as plain calculations
 * first. The creation tests then run createFonts on an AppFonts and ask the kit for the size
 * behind a handle, which ties the table to what was really made.
 */
#include "app/fonts.h"

#include <gtest/gtest.h>

#include <set>

#include "kit/kit_scripted.h"

namespace rv {
namespace {

TEST(FontTable, SizesForF16And22) {
    struct Case { FontId id; int f16; int f22; };
    const Case cases[] = {
        {FontId::Text, 16, 22},      {FontId::TextBold, 16, 22},    {FontId::Caption, 11, 15},
        {FontId::Title, 13, 18},     {FontId::Medium, 19, 26},      {FontId::Large, 43, 59},
        {FontId::Status, 16, 22},    {FontId::Mono, 16, 22},        {FontId::Version, 13, 18},
        {FontId::MonoSmall, 11, 15}, {FontId::Axes, 19, 26},        {FontId::MonoLarge, 43, 59},
        {FontId::MonoPlain, 16, 22}, {FontId::MonoSmallBold, 12, 16}, {FontId::Logo, 40, 55},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fontSizeFor(c.id, 16), c.f16) << static_cast<int>(c.id);
        EXPECT_EQ(fontSizeFor(c.id, 22), c.f22) << static_cast<int>(c.id);
    }
    // 0.7 F, 0.85 F and 2.7 F truncate exactly where a binary fraction would round down a pixel.
    EXPECT_EQ(fontSizeFor(FontId::Caption, 10), 7);
    EXPECT_EQ(fontSizeFor(FontId::Title, 20), 17);
    EXPECT_EQ(fontSizeFor(FontId::Large, 10), 27);
}

// A kit that has only the faces it is told of.
class FaceKit : public ScriptedKit {
public:
    FaceKit(std::set<std::string> faces) : ScriptedKit(640, 320), faces_(std::move(faces)) {}
    // Replaces the installed-face query, so the result of chooseTextFace depends on the case and
    // not on the machine running the test.
    bool fontFaceInstalled(std::string_view face) const override { return faces_.count(std::string(face)) > 0; }

private:
    std::set<std::string> faces_;
};

// The cases fix an order of preference for Japanese: Meiryo UI, Yu Gothic UI, Meiryo, then
// Consolas when none is installed. Without Japanese the answer is Consolas even though Meiryo UI
// is present.
TEST(FontFaces, TextFaceByLanguageAndInstalledFaces) {
    struct Case { std::set<std::string> installed; bool japanese; const char* face; };
    const Case cases[] = {
        {{"Meiryo UI", "Meiryo"}, false, "Consolas"},
        {{"Meiryo UI", "Yu Gothic UI", "Meiryo"}, true, "Meiryo UI"},
        {{"Yu Gothic UI", "Meiryo"}, true, "Yu Gothic UI"},
        {{"Meiryo"}, true, "Meiryo"},
        {{}, true, "Consolas"},
    };
    for (const Case& c : cases) {
        FaceKit kit(c.installed);
        EXPECT_EQ(chooseTextFace(kit, c.japanese), c.face);
    }
}

TEST(CreateFonts, FifteenFontsWithFacesSizesAndThickness) {
    ScriptedKit kit(640, 320);
    AppFonts fonts;
    createFonts(kit, fonts, 16, false);
    // A set drops duplicates, so a size of 15 proves that no two table entries share a handle,
    // even where sizes agree, as Text and Mono do at 16.
    std::set<FontHandle> distinct;
    for (FontHandle h : fonts.handles) {
        EXPECT_NE(h, 0);
        distinct.insert(h);
    }
    EXPECT_EQ(distinct.size(), 15u);
    EXPECT_EQ(kit.fontSize(fonts[FontId::Large]), 43);
    EXPECT_EQ(kit.fontSize(fonts[FontId::Logo]), 40);
    EXPECT_EQ(fonts.size(FontId::MonoSmallBold), 12);
    EXPECT_EQ(kit.fontSize(0), 16);  // the default font

    // The second argument is the chosen text face; the fixed faces must ignore it, hence the dummy
    // "x".
    EXPECT_EQ(faceName(FontFace::MonoBold, "x"), "Consolas Bold");
    EXPECT_EQ(faceName(FontFace::SerifBold, "x"), "Times New Roman Bold");
    EXPECT_EQ(faceName(FontFace::TextFace, "Meiryo"), "Meiryo");
    EXPECT_EQ(kFontTable[static_cast<int>(FontId::Logo)].thickness, 16);
    EXPECT_EQ(kFontTable[static_cast<int>(FontId::Large)].face, FontFace::TextFace);
    EXPECT_EQ(kFontTable[static_cast<int>(FontId::MonoLarge)].face, FontFace::MonoBold);
}

TEST(CreateFonts, RecreationDeletesTheOldSet) {
    ScriptedKit kit(640, 320);
    AppFonts fonts;
    createFonts(kit, fonts, 16, false);
    // The copy must be taken before the second createFonts, which overwrites the handles in the
    // same struct.
    const AppFonts old = fonts;
    createFonts(kit, fonts, 22, true);
    EXPECT_EQ(kit.fontSize(fonts[FontId::Text]), 22);
    // Old handles are gone: the scripted kit answers the default size for unknown handles.
    for (FontHandle h : old.handles) {
        for (FontHandle now : fonts.handles) EXPECT_NE(h, now);
    }
    // A surviving old Large font would answer 43 here, while the default answers 16. The loop
    // above matters too: a reused handle number would report a new font's size.
    EXPECT_EQ(kit.fontSize(old[FontId::Large]), kit.fontSize(0));
    deleteFonts(kit, fonts);
    for (FontHandle h : fonts.handles) EXPECT_EQ(h, 0);
}

}  // namespace
}  // namespace rv
