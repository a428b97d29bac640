// The domain's cell classes from the reviewed bitmap sets: colours claim cells in construction
// order from their XY, YZ and ZX silhouettes (plain intersection or one silhouette lofted along
// the third axis), then subtracting colours are cleared; input/bmp.txt stores the order and the
// stretch and subtract settings. Also the windowless review of every bitmap of a case.
// Depends on bc_colors.h, CaseParameters, BuildProgress and base/files.h.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "boundary/bc_colors.h"
#include "boundary/build_progress.h"
#include "case/case_parameters.h"

namespace rv {

// Path of the construction order file.
inline constexpr const char* kBmpTxtPath = "./input/bmp.txt";

// Fills cells (nx*ny*nz, bitmap plane order, reset to 0 first) with colour-list indices from the
// resolved class maps, in ascending orderRank 1 … len − 1, then clears every cell of an entry
// whose subtractFlag is 0. Advances the first bar once per colour built.
void buildCellClasses(const CaseParameters& cs, const BoundaryImages& images,
                      std::vector<int>& cells, BuildProgress& progress = noBuildProgress());

// Reads ./input/bmp.txt into the ranks and the loaded settings; false (nothing changed) when the
// file cannot be opened.
bool readBmpTxt(BcColorList& list, const std::string& path = kBmpTxtPath);
// The file's text (CR LF line ends) for the list.
std::string formatBmpTxt(const BcColorList& list);
// Writes ./input/bmp.txt whole or not at all; false when it cannot be written.
bool writeBmpTxt(const BcColorList& list, const std::string& path = kBmpTxtPath);

// Sets the untouched selectors of an entry from the first file row with the entry's colour code
// (clamped to the options), then copies the selectors into stretchPlane and subtractFlag.
void applyLoadedSettings(BcColorList& list, int entry);

// The review of a case's bitmaps with every bitmap accepted unchanged: initColorList, bmp.txt,
// for each existing bitmap (XY slots 0 … 9, then YZ and ZX in 3D) countColors, sampleClassMap
// and updatePresence, then resolveClassMaps and the loaded settings of entries 1 … 50.
// Returns the number of bitmaps read, or -1 at the first bitmap that exists but cannot be read
// (its message, naming the file and why, goes to *problem).
int reviewAllBitmaps(const CaseParameters& cs, BoundaryImages& images,
                     std::array<int, kNumBcClasses>& colorPresent, std::string* problem = nullptr);

}  // namespace rv
