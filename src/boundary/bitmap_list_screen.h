// The bitmap list opened from the parameter editor: the existing boundary bitmaps (each opens
// in the user's image editor, each with a delete button) and one add entry per plane kind
// (creates the next bitmap, 200 × 100 white, and opens it). Depends on the shared screen
// pieces of case/ and the bitmap names of boundary/.
//
// Return codes of runBitmapList:
//   20  an action was taken (a bitmap opened, created or deleted): rebuild and open it again
//   0   closed (ENTER, ESC, the close control, or a click outside the list)
#pragma once

#include <string>
#include <vector>

#include "case/shared_screen.h"

namespace rv {

inline constexpr int kBitmapListActed = 20;

struct BitmapListEntry {
    std::string label;    // "bcXY0.bmp", or "[+] bcYZ1.bmp" / "[+] -" for the add entries
    std::string file;     // "input/bcXY0.bmp"; empty for a full kind's add entry
    bool exists = false;  // an existing bitmap (open and delete); else an add entry
};

struct BitmapList {
    std::string lastCreated;  // label of the bitmap made last ("new!")
};

// The entries for the bitmaps in ./input: existing ones by kind and slot, then the add entries.
std::vector<BitmapListEntry> bitmapListEntries();

// The image editors tried in order; the first found in PATH is used, else xdg-open.
std::vector<std::string> imageEditorCommand(const std::string& file);

// Writes the new bitmap (200 × 100, white) whole or not at all.
bool createBlankBitmap(const std::string& path);

int runBitmapList(ScreenEnv& env, BitmapList& list);

// The message shown when no image editor could be started.
std::string noImageEditorMessage();

}  // namespace rv
