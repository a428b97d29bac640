// param.txt reader and writers.
#include "case/param_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "base/files.h"

namespace rv {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

// Next white-space separated token of `line` from `pos`; empty at the end of the line.
std::string_view nextToken(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    std::size_t start = pos;
    while (pos < line.size() && !isBlank(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

ParameterEntry parameterLine(std::string_view line, bool japanese) {
    std::size_t pos = 0;
    std::string_view first = nextToken(line, pos);
    std::string_view second = nextToken(line, pos);
    // The rest of the line is the explanation, regenerated from the catalogue on writing.
    std::size_t colon = first.find(':');
    std::string_view name = colon == std::string_view::npos ? first : first.substr(colon + 1);
    std::string value = filterValueText(second);
    ParameterEntry row = makeParameterRow(name.empty() ? std::string_view("name") : name,
                                          value.empty() ? std::string_view("-1") : value, japanese);
    if (row.isChoice) {
        // The integer part as it is, also outside 0 … numChoices − 1 (parallel 9 means one
        // thread); only the editor's radio group shows it clamped.
        double c = std::trunc(parseParamNumber(row.value).value_or(0.0));
        row.currentChoice = c < double(INT_MIN) ? INT_MIN : c > double(INT_MAX) ? INT_MAX : int(c);
    }
    return row;
}

const char* const kHeader[] = {
    "//==========================================================================//\n",
    nullptr,  // title line with the version
    "//--------------------------------------------------------------------------//\n",
    "//   You may directly edit this file, but follow below rules. Each          //\n",
    "//   parameter entry consists of three blocks divided by [SPACE] or         //\n",
    "//   double-slash(//). The order of these entries can be arbitrary.         //\n",
    "//   Example:                                                               //\n",
    "//   003:name     0.00123456789   // some explanation of the parameter      //\n",
    "//   ^^^^^^^^^    ^^^^^^^^^^^^^     ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^     //\n",
    "//   1st block      2nd block          3rd block starts after (//).         //\n",
    "//==========================================================================//\n",
};

}  // namespace

std::string filterValueText(std::string_view text) {
    std::string out;
    for (char c : text)
        if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'E' || c == 'e' ||
            c == '*')
            out += c;
    return out;
}

std::vector<ParameterEntry> parseParamText(std::string_view content, bool japanese) {
    std::vector<ParameterEntry> rows;
    // A UTF-8 byte order mark (written by some editors) would turn the first line into a
    // heading and lose its parameter.
    std::size_t lineStart = content.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    // The limit counts rows only: the header box and the end line of a file this program
    // wrote must not push its last rows out.
    while (lineStart < content.size() && rows.size() < std::size_t(kMaxParameterRows)) {
        std::size_t lineEnd = content.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = content.size();
        std::string_view line = content.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // Every CR at the end of a line belongs to its line end (CR LF, or CR CR LF from a file
        // that went through two conversions): the writer ends lines with LF alone, so a CR kept
        // at the end of a heading would be lost at the next read.
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::size_t first = 0;
        while (first < line.size() && isBlank(line[first])) ++first;
        if (first == line.size()) continue;  // blank line
        char lead = line[first];
        if (lead == '/' || lead == '#') continue;  // comment or end line
        bool parameter = lead >= '0' && lead <= '9';
        if (!parameter) {
            // A line written without its entry number ("cmode 1") still sets the parameter
            // when its first word is a catalogue name followed by a value; any other line
            // ("mu and rho") is a heading.
            std::size_t pos = first;
            bool known = ParameterTable::find(nextToken(line, pos)) != kUnknownParameter;
            parameter = known && !filterValueText(nextToken(line, pos)).empty();
        }
        ParameterEntry row = parameter ? parameterLine(line, japanese) : makeHeadingRow(line);
        row.rowPosition = int(rows.size());
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Edit distance with swaps of neighbours (optimal string alignment), letter case ignored.
int editDistance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = int(i);
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = int(j);
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            const int cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// A word that can be meant as a parameter name: a letter, then letters, digits or '_'.
bool looksLikeName(std::string_view word) {
    if (word.empty() || !std::isalpha(static_cast<unsigned char>(word[0]))) return false;
    for (char c : word)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Edits a slip of the keyboard may make in a name of `length` characters.
int allowedEdits(std::size_t length) {
    return length <= 1 ? 0 : length <= 3 ? 1 : length <= 6 ? 2 : 3;
}

// The closest catalogue name within `allowed` edits; on a tie the one sharing the longer
// beginning with `name`, then the first in the catalogue.
std::string closestWithin(std::string_view name, int allowed) {
    // Longer names than any in the catalogue are no slip of the keyboard; this also bounds
    // the work of the distance.
    if (name.empty() || name.size() > 40) return {};
    int best = allowed + 1;
    std::size_t bestPrefix = 0;
    std::string closest;
    for (int n = 0; n < kNumParameters; ++n) {
        const std::string_view candidate = ParameterTable::info(n).name;
        const int d = editDistance(name, candidate);
        std::size_t prefix = 0;
        while (prefix < name.size() && prefix < candidate.size() &&
               lower(name[prefix]) == lower(candidate[prefix]))
            ++prefix;
        if (d < best || (d == best && d <= allowed && prefix > bestPrefix)) {
            best = d;
            bestPrefix = prefix;
            closest = candidate;
        }
    }
    return closest;
}

}  // namespace

std::string closestParameterName(std::string_view name) {
    return closestWithin(name, allowedEdits(name.size()));
}

namespace {

// Calls visit(lineNumber, line, first) for every line of `content` that parseParamText turns
// into a row (1-based line numbers, `first` the position of its first character), up to the
// same limit of rows.
template <typename Visit>
void forEachRowLine(std::string_view content, Visit visit) {
    std::size_t lineStart = content.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    int lineNumber = 0, rows = 0;
    while (lineStart < content.size() && rows < kMaxParameterRows) {
        std::size_t lineEnd = content.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = content.size();
        std::string_view line = content.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t first = 0;
        while (first < line.size() && isBlank(line[first])) ++first;
        if (first == line.size() || line[first] == '/' || line[first] == '#') continue;
        ++rows;
        visit(lineNumber, line, first);
    }
}

bool isValueWord(std::string_view value) {
    return value == "-" || value == "*" || parseParamNumber(filterValueText(value)).has_value();
}

}  // namespace

std::vector<UnknownParameterName> findUnknownParameterNames(std::string_view content) {
    std::vector<UnknownParameterName> unknown;
    forEachRowLine(content, [&](int lineNumber, std::string_view line, std::size_t first) {
        std::size_t pos = first;
        std::string_view word = nextToken(line, pos);
        const std::string_view value = nextToken(line, pos);
        if (line[first] >= '0' && line[first] <= '9') {
            const std::size_t colon = word.find(':');
            if (colon != std::string_view::npos) word = word.substr(colon + 1);
            if (word.empty() || ParameterTable::find(word) != kUnknownParameter) return;
            unknown.push_back({lineNumber, std::string(word), closestParameterName(word)});
            return;
        }
        if (!looksLikeName(word) || ParameterTable::find(word) != kUnknownParameter) return;
        if (!isValueWord(value)) return;
        // A heading may start with a word and a number ("Case 2 of 5"): only a word one edit
        // closer than for a numbered line counts as a misspelt name.
        std::string closest = closestWithin(word, std::max(1, allowedEdits(word.size()) - 1));
        if (closest.empty()) return;
        unknown.push_back({lineNumber, std::string(word), std::move(closest)});
    });
    return unknown;
}

std::vector<std::string> findUnreadableValues(std::string_view content) {
    std::vector<std::string> found;
    forEachRowLine(content, [&](int lineNumber, std::string_view line, std::size_t first) {
        std::size_t pos = first;
        std::string_view word = nextToken(line, pos);
        const std::string_view value = nextToken(line, pos);
        const bool numbered = line[first] >= '0' && line[first] <= '9';
        if (numbered) {
            const std::size_t colon = word.find(':');
            if (colon != std::string_view::npos) word = word.substr(colon + 1);
        }
        const int number = ParameterTable::find(word);
        if (number == kUnknownParameter) return;
        const ParameterInfo& info = ParameterTable::info(number);
        const std::string shown(value.substr(0, 40));
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const std::string filtered = filterValueText(value);
        if (!numbered && filtered.empty()) {
            // parseParamText keeps "cfl abc" as a heading.
            found.push_back(where + "'" + std::string(word) + "' is followed by '" + shown +
                            "', not a value; the line is kept as a heading and sets nothing");
            return;
        }
        if (filtered.empty())
            found.push_back(where + "the value '" + shown + "' of '" + info.name +
                            "' holds no number; it is read as -1");
        else if (filtered != "-" && filtered != "*" && !parseParamNumber(filtered))
            found.push_back(where + "the value '" + shown + "' of '" + info.name +
                            "' is not a number; the line sets nothing");
    });
    return found;
}

std::string unknownParameterWarning(const UnknownParameterName& unknown) {
    std::string text = "unknown parameter '" + unknown.name + "' on line " +
                       std::to_string(unknown.line);
    if (unknown.suggestion.empty()) return text + " is ignored";
    return text + " \u2014 did you mean '" + unknown.suggestion + "'?";
}

int readParamFile(std::vector<ParameterEntry>& rows, bool japanese) {
    std::optional<std::string> content = readFile(kParamFilePath);
    if (!content) return -1;
    rows = parseParamText(*content, japanese);
    return int(rows.size());
}

std::string formatParamText(std::span<const ParameterEntry> rows, bool japanese,
                            std::string_view version) {
    std::string out;
    for (const char* line : kHeader) {
        if (line) {
            out += line;
        } else {
            out += formatted(
                "//   Rheovantic+ parameter file...             -- %.*s --               //\n",
                int(version.size()), version.data());
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ParameterEntry& row = rows[i];
        if (row.isHeading) {
            // Byte for byte, NUL bytes included.
            out += row.description;
            out += '\n';
            continue;
        }
        std::string value = row.isChoice ? formatted("%d", row.currentChoice) : row.value;
        // The name as "%-20s" would print it, but with every byte it holds (a NUL too), so that
        // an unknown name is not turned into a known one by the next read.
        std::string name = row.name;
        if (name.size() < 20) name.append(20 - name.size(), ' ');
        out += formatted("%03d:", int(i + 1));
        out += name;
        out += formatted(" %20s  // %s\n", value.c_str(),
                         ParameterTable::description(row.number, japanese));
    }
    out += "#End of file";
    return out;
}

bool writeParamFile(std::span<const ParameterEntry> rows, bool japanese, std::string_view version) {
    return writeFileAtomic(kParamFilePath, formatParamText(rows, japanese, version));
}

void commitChoiceValues(std::span<ParameterEntry> rows) {
    for (ParameterEntry& row : rows)
        if (!row.isHeading && row.isChoice) row.value = formatted("%d", row.currentChoice);
}

std::vector<ParameterEntry> newProjectRows(int cmode, bool japanese) {
    std::vector<ParameterEntry> rows;
    auto heading = [&](const char* title, int dashes) {
        rows.push_back(makeHeadingRow(std::string(title) + std::string(dashes, '-')));
    };
    auto param = [&](const char* name, std::string value) {
        ParameterEntry row = makeParameterRow(name, value, japanese);
        if (row.isChoice) row.currentChoice = std::atoi(value.c_str());
        rows.push_back(std::move(row));
    };
    heading("----- General Parameters ", 82);
    param("cmode", formatted("%d", cmode));
    param("parallel", formatted("%d", 2));
    param("domx", formatted("%d", 1400));
    param("nx", formatted("%d", 60));
    param("ny", formatted("%d", 30));
    param("nz", formatted("%d", 30));
    param("lx", formatted("%.4f", 10.0));
    param("ly", formatted("%.4f", 5.0));
    param("lz", formatted("%.4f", 5.0));
    param("sts", formatted("%d", 0));
    param("latts", formatted("%d", 5000));
    param("nfig", formatted("%d", 10));
    param("nfile", formatted("%d", 300));
    heading("----- Boundary and Initial Conditions ", 68);
    param("presW", formatted("%.4E", 100000.0));
    param("uinW", formatted("%.4f", 50.0));
    param("rhoW", formatted("%.4f", 1.2));
    param("uinB", formatted("%.4f", 50.0));
    heading("----- Physical and Model Parameters ", 72);
    param("mu", formatted("%.4E", 2E-5));
    heading("----- Graphics & Visualization Parameters ", 66);
    param("ndiv", formatted("%d", 4));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].rowPosition = int(i);
    return rows;
}

bool writeNewProjectParamFile(int cmode, bool japanese) {
    return writeParamFile(newProjectRows(cmode, japanese), japanese);
}

bool updateStlPlacement(std::vector<ParameterEntry>& rows, const CaseParameters& cp,
                        bool japanese) {
    struct Placement {
        const char* name;
        std::string value;
        bool isDefault;
    };
    auto real = [](const char* name, double v) {
        return Placement{name, formatted("%e", v),
                         v == ParameterTable::info(ParameterTable::find(name)).valueWhenAbsent};
    };
    const Placement placement[] = {
        real("xoffstSTL", cp.xoffstSTL),
        real("yoffstSTL", cp.yoffstSTL),
        real("zoffstSTL", cp.zoffstSTL),
        real("xRotSTL", cp.xRotSTL),
        real("yRotSTL", cp.yRotSTL),
        real("zRotSTL", cp.zRotSTL),
        Placement{"unitSTL", formatted("%i", cp.unitSTL), cp.unitSTL == 0},
    };
    std::vector<ParameterEntry> updated = rows;
    for (const Placement& p : placement) {
        int number = ParameterTable::find(p.name);
        bool found = false;
        for (ParameterEntry& row : updated) {
            if (row.isHeading || row.number != number) continue;
            row.value = p.value;
            if (row.isChoice) row.currentChoice = std::atoi(p.value.c_str());
            found = true;
        }
        if (!found && !p.isDefault && updated.size() < std::size_t(kMaxParameterRows)) {
            ParameterEntry row = makeParameterRow(p.name, p.value, japanese);
            if (row.isChoice) row.currentChoice = std::atoi(p.value.c_str());
            row.rowPosition = int(updated.size());
            updated.push_back(std::move(row));
        }
    }
    if (!writeParamFile(updated, japanese)) return false;
    rows = std::move(updated);
    return true;
}

}  // namespace rv
