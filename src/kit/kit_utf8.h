// UTF-8 walking for the kit: code points, character counts and offsets. A malformed byte
// counts as one character (U+FFFD) so that no text is ever split inside a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rv::utf8 {

// Decodes the character at byte offset i and moves i past it.
inline char32_t next(std::string_view s, std::size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t >> 6) != 0x2) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (t & 0x3F);
    }
    i += len;
    return cp;
}

inline int count(std::string_view s) {
    int n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) next(s, i);
    return n;
}

// Byte offset of character index k (the size when k is past the end).
inline std::size_t offsetOf(std::string_view s, int k) {
    std::size_t i = 0;
    for (int n = 0; n < k && i < s.size(); ++n) next(s, i);
    return i;
}

inline void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace rv::utf8
