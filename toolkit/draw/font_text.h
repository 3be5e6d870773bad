// Texts are UTF-8; fonts draw bytes. font_text turns a UTF-8 text into the
// bytes the font draws, one glyph per character: a character the font has
// becomes its byte, any other (and every invalid sequence) one placeholder.
// Widgets pass the result to every measurement, shortening and drawing, so
// widths and cuts agree with what is drawn.
//
// Under X, an 8-bit string draws glyph b of the font's first row for byte b,
// and that row of the fonts used here (ISO 8859-1 and ISO 10646 ones) holds
// the code points 0..255 in order. The Windows layer reads the bytes as
// UTF-8, so there the text stays UTF-8 with only its invalid sequences
// replaced. Both differences live in this file.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>

namespace xf {

// Drawn for a character the font has no glyph for.
constexpr char kPlaceholderGlyph = '?';

// Decodes the UTF-8 sequence at s[i]: its code point and length in bytes.
// An invalid sequence (a truncated or overlong one, a surrogate, a value
// above U+10FFFF) reads as code point -1 over its lead byte and the
// continuation bytes that follow it, up to the length the lead announces,
// so that one broken character gives one placeholder; a stray
// continuation byte reads as one invalid byte.
inline int utf8_decode(const std::string& s, size_t i, long& code) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    code = -1;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    int len = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    if (lead > 0xf7) len = 1;
    long value = lead & (0x7f >> len);
    int have = 1;
    while (have < len && i + static_cast<size_t>(have) < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i + static_cast<size_t>(have)]);
        if ((c & 0xc0) != 0x80) break;
        value = value << 6 | (c & 0x3f);
        ++have;
    }
    static const long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (len == 1 || have < len) return have;
    if (value < kLeast[len] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return have;
    code = value;
    return len;
}

// True when the font draws a glyph for byte b of an 8-bit string: b lies in
// the font's first row and, where the font lists per-character metrics, the
// entry is not the all-zero one X gives a missing character.
inline bool font_has_byte(const XFontStruct* font, unsigned b) {
    if (!font) return b < 0x80;
    if (font->min_byte1 != 0) return false;  // no first row: bytes draw nothing
    if (b < font->min_char_or_byte2 || b > font->max_char_or_byte2) return false;
    if (!font->per_char) return true;
    const XCharStruct& m = font->per_char[b - font->min_char_or_byte2];
    return m.width != 0 || m.lbearing != 0 || m.rbearing != 0 || m.ascent != 0 || m.descent != 0;
}

#ifdef _WIN32
// The Windows layer draws UTF-8: valid sequences stay, invalid bytes become
// the placeholder.
inline std::string font_text(const XFontStruct*, const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        long code = 0;
        int len = utf8_decode(utf8, i, code);
        if (code < 0)
            out.push_back(kPlaceholderGlyph);
        else
            out.append(utf8, i, static_cast<size_t>(len));
        i += static_cast<size_t>(len);
    }
    return out;
}

// Length in bytes of the last glyph of a font_text result.
inline size_t last_glyph_bytes(const std::string& drawn) {
    size_t n = 1;
    while (n < drawn.size() && (static_cast<unsigned char>(drawn[drawn.size() - n]) & 0xc0) == 0x80) ++n;
    return drawn.empty() ? 0 : n;
}
#else
inline std::string font_text(const XFontStruct* font, const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        long code = 0;
        i += static_cast<size_t>(utf8_decode(utf8, i, code));
        bool drawable = code >= 0 && code <= 0xff && font_has_byte(font, static_cast<unsigned>(code));
        out.push_back(drawable ? static_cast<char>(code) : kPlaceholderGlyph);
    }
    return out;
}

// One byte per glyph.
inline size_t last_glyph_bytes(const std::string& drawn) { return drawn.empty() ? 0 : 1; }
#endif

// Removes the last glyph of a font_text result (nothing from an empty one).
inline void drop_last_glyph(std::string& drawn) { drawn.resize(drawn.size() - last_glyph_bytes(drawn)); }

}  // namespace xf
