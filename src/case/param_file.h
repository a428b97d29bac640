// Reading and writing input/param.txt: the rows of a parameter list, the file of a new
// project, and the rewrite of the STL placement after the model was moved in the preview.
// Depends on the parameter catalogue and on base/files.h for atomic writes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "case/case_parameters.h"
#include "case/param_table.h"

namespace rv {

// The parameter file of the project open in the working directory.
inline constexpr const char* kParamFilePath = "./input/param.txt";
// Version string written into the header of every parameter file.
inline constexpr const char* kProgramVersion = "2025R1.0";

// Keeps only the characters a value may hold: digits, '.', '+', '-', 'E', 'e' and '*'.
std::string filterValueText(std::string_view text);

// Turns file content into rows (at most kMaxParameterRows). Comment lines ('/'), the end line
// ('#') and blank lines are dropped; other lines become parameter rows (a leading digit, or a
// catalogue name followed by a value) or heading rows. Choice rows get their current choice
// from the integer part of the value (not clamped to the choices).
std::vector<ParameterEntry> parseParamText(std::string_view content, bool japanese);

// A name in a parameter file that the catalogue does not know, on its 1-based line, with the
// closest catalogue name (empty when none is close).
struct UnknownParameterName {
    int line = 0;
    std::string name;
    std::string suggestion;
};

// The catalogue name closest to `name` (letter case ignored; insertions, deletions,
// substitutions and swaps of neighbours each count one), when it is close enough to be a slip
// of the keyboard: at most one edit for names of 2 or 3 characters, two up to 6, three beyond.
// On a tie, the name sharing the longer beginning. Empty when none is close.
std::string closestParameterName(std::string_view name);

// The unknown names of a parameter file's content, among the lines that become rows: a
// numbered line ("021:muu 1.2E-03") whose name is not in the catalogue, and an unnumbered line
// ("muu 1.2E-03", read as a heading) whose first word is a name one edit closer to a catalogue
// name than closestParameterName asks (at least one edit) and whose second word is a value. Such rows are ignored when the case is derived.
std::vector<UnknownParameterName> findUnknownParameterNames(std::string_view content);

// Warnings for the lines of known parameters whose value is not a number: a numbered line
// whose value holds no character a value keeps ("009:nx abc" is read as -1), a numbered line
// whose kept characters are no number ("024:peps ." sets nothing), and an unnumbered line whose
// second word is no value ("cfl abc" is kept as a heading and sets nothing).
std::vector<std::string> findUnreadableValues(std::string_view content);

// "unknown parameter 'muu' on line 21 — did you mean 'mu'?", or "unknown parameter 'foo' on
// line 3 is ignored" when no catalogue name is close.
std::string unknownParameterWarning(const UnknownParameterName& unknown);

// Reads kParamFilePath into `rows`; returns the number of rows, or -1 (rows untouched) when
// the file cannot be read.
int readParamFile(std::vector<ParameterEntry>& rows, bool japanese);

// The exact bytes of a parameter file holding `rows`: header box, one line per row, and
// "#End of file" without a line end. Choice rows are written as their current choice.
std::string formatParamText(std::span<const ParameterEntry> rows, bool japanese,
                            std::string_view version = kProgramVersion);

// Writes kParamFilePath through a temporary and a rename; false (file and rows untouched)
// on failure. The screen that calls this pauses on its own if it needs to.
bool writeParamFile(std::span<const ParameterEntry> rows, bool japanese,
                    std::string_view version = kProgramVersion);

// Replaces the value text of every choice row by its current choice ("%d").
void commitChoiceValues(std::span<ParameterEntry> rows);

// The rows of a new project's parameter file, for simulation mode `cmode` (0 or 1).
std::vector<ParameterEntry> newProjectRows(int cmode, bool japanese);
// Writes the new project's parameter file to kParamFilePath.
bool writeNewProjectParamFile(int cmode, bool japanese);

// After the STL model was moved or turned: sets the rows of xoffstSTL, yoffstSTL, zoffstSTL,
// xRotSTL, yRotSTL, zRotSTL ("%e") and unitSTL ("%i") from `cp` and rewrites the file. A row
// that is missing is appended when its value differs from the value when absent, so that the
// placement is not lost; at most kMaxParameterRows rows are kept.
bool updateStlPlacement(std::vector<ParameterEntry>& rows, const CaseParameters& cp, bool japanese);

}  // namespace rv
