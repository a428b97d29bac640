// The bilingual interface texts (menu, dialog titles, screen messages) looked up by id, the
// resolution of the window and menu languages from the user's choice and the system locale,
// and the pixel sizes of the interface derived from the one font size. No display needed.
#pragma once

#include <functional>
#include <string_view>

namespace rv {

// Ids 0 … kUiTextCount − 1 have a text (ids 9, 14 and 36 are empty).
inline constexpr int kUiTextCount = 57;

// The English text of `id` when `language` is 0, else the Japanese one (UTF-8, never null);
// an empty text for an id without one.
const char* uiText(int id, int language);

// The two language switches of a cycle.
struct UiLanguage {
    bool uiJapanese = false;    // texts drawn in the window
    bool menuJapanese = false;  // texts of the menu bar
};

// langFlag 0 follows the system, 1 is English; any other value draws the window in Japanese
// and leaves the menu in the system's language.
UiLanguage resolveLanguage(int langFlag, bool systemJapanese);

// Looks up an environment variable: its value, or null when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// Whether a locale name ("ja_JP.UTF-8", "ja", "en_US.UTF-8", "C") names Japanese.
bool localeIsJapanese(std::string_view locale);

// The system counts as Japanese when the user's message locale is Japanese: the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty decides.
bool systemIsJapanese(const EnvLookup& env);
bool systemIsJapanese();  // from the process environment

// Pixel sizes derived from the font size F (integer arithmetic, truncating).
struct UiSizes {
    int gap;                // F / 3, the standard gap
    int buttonSize;         // F * 64 / 20
    int startWindowWidth;   // 54 F
    int startWindowHeight;  // 28 F
    int messageBarHeight;   // F + F / 12
    int plotMargin;         // F / 2, margins of the start screens
    int logoSize;           // 2.5 F
    // Font sizes.
    int textFont;           // F: text, text bold, status, mono, mono plain
    int captionFont;        // 0.7 F: caption, mono small
    int titleFont;          // 0.85 F: title, version
    int mediumFont;         // 1.2 F: medium, axes
    int largeFont;          // 2.7 F: large, mono large
    int monoSmallBoldFont;  // 0.75 F
    int logoFont;           // 2.5 F
};

// Exact truncation of the decimal factors (0.7 F is 7 F / 10), so that no rounding of a binary
// fraction moves a size by one pixel.
constexpr UiSizes uiSizes(int f) {
    UiSizes s{};
    s.gap = f / 3;
    s.buttonSize = f * 64 / 20;
    s.startWindowWidth = 54 * f;
    s.startWindowHeight = 28 * f;
    s.messageBarHeight = f + f / 12;
    s.plotMargin = f / 2;
    s.logoSize = f * 5 / 2;
    s.textFont = f;
    s.captionFont = f * 7 / 10;
    s.titleFont = f * 17 / 20;
    s.mediumFont = f * 6 / 5;
    s.largeFont = f * 27 / 10;
    s.monoSmallBoldFont = f * 3 / 4;
    s.logoFont = f * 5 / 2;
    return s;
}

}  // namespace rv
