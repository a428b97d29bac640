// Interface texts: both languages for every used id, exact texts, language switches, sizes.
#include "app/ui_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace rv {
namespace {

// The loop runs over the whole table up to kUiTextCount, so a newly added id is checked at once
// and needs a text in both languages, unless it is listed here as unused.
TEST(UiText, EveryUsedIdHasBothLanguages) {
    for (int id = 0; id < kUiTextCount; ++id) {
        SCOPED_TRACE(id);
        const bool unused = id == 9 || id == 14 || id == 36;
        // Two truth values are compared, so this fails both when a used id has no text and when an
        // unused id gains one.
        EXPECT_EQ(std::strlen(uiText(id, 0)) == 0, unused);
        EXPECT_EQ(std::strlen(uiText(id, 1)) == 0, unused);
        if (!unused) {
            // Every Japanese text differs from its English one and holds multibyte characters.
            EXPECT_STRNE(uiText(id, 0), uiText(id, 1));
            bool multibyte = false;
            // In UTF-8 each byte of a multibyte character has its top bit set, so a single such
            // byte is enough. The English texts must be plain ASCII.
            for (const char* p = uiText(id, 1); *p; ++p) multibyte |= (*p & 0x80) != 0;
            EXPECT_TRUE(multibyte);
            for (const char* p = uiText(id, 0); *p; ++p) EXPECT_EQ(*p & 0x80, 0);
        }
    }
}

TEST(UiText, IdsOutsideTheTableAreEmpty) {
    // Out-of-range ids must give an empty string, not a null pointer. The value 57 comes straight
    // after 56, the highest id whose text is pinned below.
    for (int id : {-1, 57, 99, 148}) {
        EXPECT_STREQ(uiText(id, 0), "");
        EXPECT_STREQ(uiText(id, 2), "");
    }
}

TEST(UiText, ExactTexts) {
    struct Case {
        int id;
        int language;
        const char* text;
    };
    // These are compared byte for byte, so punctuation, full-width signs and the %s placeholder
    // count as part of the text. Some entries are fragments with an unpaired bracket, such as 25
    // and 30.
    const Case cases[] = {
        {0, 0, "Create New Project (&N)"},
        {0, 1, "新規プロジェクトの作成 (&N)"},
        {11, 1, "ヘルプ (&H)"},
        {25, 0, "[New project"},
        {30, 1, "／シミュレーション・モード】"},
        {35, 0, "ESC/'x' button: Cancel"},
        {43, 0,
         "Do you want to terminate the simulation? Press OK to terminate. Press CANCEL to "
         "continue the simulation."},
        {46, 1,
         "入力ファイルが存在ません。パスを確認するか、新しいプロジェクトを作成してください。"},
        {49, 1, "パラメータリスト (param.txt) の編集中・・・。"},
        {50, 0,
         "Loading and processing %s. DRAG for 3D view. Press ENTER to proceed, ESC to "
         "cancel."},
        {53, 1,
         "ドラッグ＆ドロップで境界条件構築の順序を変更できます。境界条件は、リストの上から下"
         "の色順で、（冗長の場合は）上書き構築されます。"},
        {56, 0, "will be removed. This operation cannot be undone."},
        // Any non-zero language argument selects Japanese.
        {56, 7, "を削除してもよろしいですか？削除の取り消しはできません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(uiText(c.id, c.language), c.text);
    }
    // Ids 18 and 20 must stay identical in both languages, so a change to one has to be made to
    // the other.
    EXPECT_STREQ(uiText(18, 0), uiText(20, 0));
    EXPECT_STREQ(uiText(18, 1), uiText(20, 1));
}

TEST(UiLanguage, ResolvesFromFlagAndSystem) {
    struct Case {
        int langFlag;
        bool systemJapanese;
        bool uiJapanese;
        bool menuJapanese;
    };
    // Flag 0 follows the system for both results and flag 1 forces English. Flag 2 forces Japanese
    // for the interface while the menu still follows the system, so {2, false} gives true and
    // false. The out-of-range flags are pinned too: 3 acts like 2, and -1 like 0.
    const Case cases[] = {
        {0, false, false, false}, {0, true, true, true},   {1, false, false, false},
        {1, true, false, false},  {2, false, true, false}, {2, true, true, true},
        {3, false, true, false},  {-1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.langFlag << " " << c.systemJapanese);
        UiLanguage l = resolveLanguage(c.langFlag, c.systemJapanese);
        EXPECT_EQ(l.uiJapanese, c.uiJapanese);
        EXPECT_EQ(l.menuJapanese, c.menuJapanese);
    }
}

TEST(UiLanguage, SystemLanguageFromLocaleVariables) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        bool japanese;
    };
    // The language code must be exactly "ja", either alone or followed by a separator: "jam" is
    // rejected while "ja_JP@x" is accepted.
    const Case cases[] = {
        {{}, false},
        {{{"LANG", "ja_JP.UTF-8"}}, true},
        {{{"LANG", "ja"}}, true},
        {{{"LANG", "en_US.UTF-8"}}, false},
        {{{"LANG", "C"}}, false},
        {{{"LANG", "jam"}}, false},
        // LC_ALL wins over the others, LC_MESSAGES over LANG; empty values do not count.
        {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, false},
        {{{"LC_ALL", "ja_JP.eucJP"}, {"LANG", "en_US.UTF-8"}}, true},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "ja_JP@x"}, {"LANG", "en_US"}}, true},
        {{{"LC_MESSAGES", "C.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, false},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "ja_JP.UTF-8"}}, true},
    };
    for (const Case& c : cases) {
        // The lookup reads the case's map instead of the process environment, so the result
        // doesn't depend on the machine. A missing variable gives null, which differs from one set
        // to an empty string.
        EnvLookup env = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        std::string trace;
        for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
        SCOPED_TRACE(trace);
        EXPECT_EQ(systemIsJapanese(env), c.japanese);
    }
}

TEST(UiSizes, DerivedFromFontSize) {
    // The constexpr variable makes the compiler evaluate uiSizes, so the function has to remain
    // usable in constant expressions.
    constexpr UiSizes s16 = uiSizes(16);
    EXPECT_EQ(s16.startWindowWidth, 864);
    EXPECT_EQ(s16.startWindowHeight, 448);
    EXPECT_EQ(s16.buttonSize, 51);
    EXPECT_EQ(s16.gap, 5);
    EXPECT_EQ(s16.messageBarHeight, 17);
    EXPECT_EQ(s16.plotMargin, 8);
    EXPECT_EQ(s16.logoSize, 40);
    EXPECT_EQ(s16.captionFont, 11);
    EXPECT_EQ(s16.titleFont, 13);
    EXPECT_EQ(s16.mediumFont, 19);
    EXPECT_EQ(s16.largeFont, 43);
    EXPECT_EQ(s16.monoSmallBoldFont, 12);

    // Exact truncation where binary floating point would come out one pixel short
    // (0.7 × 90 evaluates to 62.999…).
    EXPECT_EQ(uiSizes(90).captionFont, 63);
    EXPECT_EQ(uiSizes(22).logoSize, 55);
    EXPECT_EQ(uiSizes(1).buttonSize, 3);
    // Truncation may take a size down to zero at tiny fonts.
    EXPECT_EQ(uiSizes(1).gap, 0);
}

}  // namespace
}  // namespace rv
