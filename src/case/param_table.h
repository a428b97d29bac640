// The fixed catalogue of the case parameters (number, param.txt key, kind, value when absent,
// English and Japanese descriptions), the rows read from param.txt, and which rows apply to
// the current case. Depends on nothing but the standard library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rv {

enum class ParamKind { Choice2, Choice5, Integer, Real };

inline constexpr int kNumParameters = 95;
// Number given to any name the catalogue does not know.
inline constexpr int kUnknownParameter = kNumParameters;
// Rows a parameter list can hold; also the size of the value array indexed by number.
inline constexpr int kMaxParameterRows = 100;

struct ParameterInfo {
    int number;
    const char* name;
    ParamKind kind;
    double valueWhenAbsent;
    const char* english;
    const char* japanese;
};

// The catalogue. Lookups by name ignore letter case.
class ParameterTable {
public:
    // Entry of parameter `number` (0 … kNumParameters − 1).
    static const ParameterInfo& info(int number);
    // Number of the parameter called `name`, or kUnknownParameter.
    static int find(std::string_view name);
    // Description in the chosen language; "NA" for an unknown number.
    static const char* description(int number, bool japanese);
    static int numChoices(ParamKind kind) {
        return kind == ParamKind::Choice2 ? 2 : kind == ParamKind::Choice5 ? 5 : 1;
    }
};

// One row of a parameter list: a parameter line or a heading line of param.txt.
struct ParameterEntry {
    int rowPosition = 0;             // screen row offset used by the editor
    int number = kUnknownParameter;  // catalogue number, kUnknownParameter when unknown
    int textInput = -1;              // editor's text-input box, -1 for none
    int isReal = 0;                  // 1 for kind real
    std::string name = "name";
    std::string value = "0";
    std::string description = "parameter description";  // heading rows: the heading's text
    int isChoice = 0;                                   // 1 for the two choice kinds
    int numChoices = 1;                                 // 2 or 5 for a choice
    int currentChoice = 0;
    int displayNumber = 1;  // 1-based number in the editor, -1 hidden
    int applies = 0;
    std::uint8_t isHeading = 0;
};

// A parameter row for `name` with its kind and description from the catalogue.
ParameterEntry makeParameterRow(std::string_view name, std::string_view value, bool japanese);
// A heading row holding `text` as it is.
ParameterEntry makeHeadingRow(std::string_view text);

// Converts a value text as the standard string-to-double conversion does (the longest leading
// number); nullopt when no number leads the text or it overflows a double.
std::optional<double> parseParamNumber(std::string_view text);

// Sets each row's applies flag and display number; returns the number of numbered rows.
int updateApplicability(std::span<ParameterEntry> rows);

}  // namespace rv
