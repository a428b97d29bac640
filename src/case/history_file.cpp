// Reading and writing of .history: one "key value" line per setting, keys matched without
// regard to letter case; the folder is the rest of its line, so it may hold blanks.
#include "case/history_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

#include "base/files.h"

namespace rv {
namespace {

// The reader looks at no more than this many lines that hold a key.
constexpr int kMaxEntries = 10;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The longest leading number of the word truncated toward zero; 0 when the word starts with no
// number; nullopt when the number does not fit an int (or is not finite), so it sets nothing.
std::optional<int> toInt(std::string_view word) {
    const char* first = word.data();
    const char* last = first + word.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '+' || *first == '-')) return 0;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    (void)end;
    if (ec == std::errc::invalid_argument) return 0;
    if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    double t = std::trunc(value);
    if (t < std::numeric_limits<int>::min() || t > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(t);
}

void readSettings(std::string_view text, AppSettings& s) {
    int entries = 0;
    std::size_t pos = 0;
    while (pos < text.size() && entries < kMaxEntries) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        // Every CR at the end belongs to the line end: the writer ends lines with LF alone, so a
        // folder ending in CR would lose it at the next read.
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::size_t k = 0;
        while (k < line.size() && isBlank(line[k])) ++k;
        std::size_t keyEnd = k;
        while (keyEnd < line.size() && !isBlank(line[keyEnd])) ++keyEnd;
        if (keyEnd == k) continue;  // blank line
        ++entries;
        std::string_view key = line.substr(k, keyEnd - k);
        // The value starts after the one blank that follows the key.
        std::string_view rest = keyEnd < line.size() ? line.substr(keyEnd + 1) : std::string_view{};

        if (equalsIgnoreCase(key, "absProjPath")) {
            if (!rest.empty()) s.absProjPath = std::string(rest);
            continue;
        }
        std::size_t v = 0;
        while (v < rest.size() && isBlank(rest[v])) ++v;
        std::size_t vEnd = v;
        while (vEnd < rest.size() && !isBlank(rest[vEnd])) ++vEnd;
        if (vEnd == v) continue;  // key without a value
        std::optional<int> value = toInt(rest.substr(v, vEnd - v));
        if (!value) continue;
        if (equalsIgnoreCase(key, "fontSize")) {
            // Every size of the interface derives from it: bounded to what a screen can show.
            s.fontSize = std::clamp(*value, kMinFontSize, kMaxFontSize);
        } else if (equalsIgnoreCase(key, "langFlag")) {
            s.langFlag = *value;
        } else if (equalsIgnoreCase(key, "dx11_use")) {
            s.dx11_use = *value != 0;
        }
    }
}

void writeSettings(const std::string& path, const AppSettings& s) {
    std::string data;
    data += "fontSize " + std::to_string(s.fontSize) + "\n";
    data += "langFlag " + std::to_string(s.langFlag) + "\n";
    data += "absProjPath " + s.absProjPath + "\n";
    data += std::string("dx11_use ") + (s.dx11_use ? "1" : "0") + "\n";
    writeFileAtomic(path, data);
}

}  // namespace

std::string historyPath(const std::string& dir) {
    if (dir.empty()) return std::string("./") + kHistoryFileName;
    if (dir.back() == '/') return dir + kHistoryFileName;
    return dir + "/" + kHistoryFileName;
}

int historyFile(HistoryAccess access, AppSettings& settings, const std::string& dir) {
    const std::string path = historyPath(dir);
    if (access == HistoryAccess::Write) {
        writeSettings(path, settings);
        return 1;
    }
    std::optional<std::string> text = readFile(path);
    if (!text) {
        writeSettings(path, settings);
        return 1;
    }
    readSettings(*text, settings);
    return 1;
}

}  // namespace rv
