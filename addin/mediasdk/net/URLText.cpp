#include "mediasdk/net/URLText.h"

#include <cstring>

namespace mediasdk {

namespace urltext {

namespace {

struct ClassTable {
    uint16_t flags[256] = {};
    ClassTable() {
        auto set = [this](const char* bytes, uint16_t flag) {
            for (const char* p = bytes; *p; ++p) flags[uint8_t(*p)] |= flag;
        };
        for (int c = 'A'; c <= 'Z'; ++c) flags[c] |= kURLLetter | kURLUserChar | kURLHostChar;
        for (int c = 'a'; c <= 'z'; ++c) flags[c] |= kURLLetter | kURLUserChar | kURLHostChar;
        for (int c = '0'; c <= '9'; ++c) flags[c] |= kURLDigit | kURLUserChar | kURLHostChar | kURLBracketHostChar;
        set("!$&'()*+,;=~-_:.%", kURLUserChar);
        set("-_.%", kURLHostChar);
        set("ABCDEFabcdef:.%", kURLBracketHostChar);
        set("/?#", kURLSegmentEnd);
        flags[0] |= kURLSegmentEnd;
        for (int c = 0x01; c <= 0x20; ++c) flags[c] |= kURLEscapeChar;
        for (int c = 0x7F; c <= 0xFF; ++c) flags[c] |= kURLEscapeChar;
        set("\"<>%#?", kURLEscapeChar);
    }
};

const ClassTable kClasses;
const char kHex[] = "0123456789ABCDEF";

void appendEscaped(std::string& out, uint8_t byte) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

bool isLetter(uint8_t b) { return is(b, kURLLetter); }

// Length of a separator at i: a literal "/" (1), an escaped one (3), or 0.
size_t separatorAt(const std::string& s, size_t i) {
    if (i < s.size() && s[i] == '/') return 1;
    if (i + 2 < s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] == 'f' || s[i + 2] == 'F')) return 3;
    return 0;
}

size_t dotAt(const std::string& s, size_t i) {
    if (i < s.size() && s[i] == '.') return 1;
    if (i + 2 < s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] == 'e' || s[i + 2] == 'E')) return 3;
    return 0;
}

bool endsWithSeparator(const std::string& s, size_t* length) {
    if (!s.empty() && s.back() == '/') {
        *length = 1;
        return true;
    }
    if (s.size() >= 3 && separatorAt(s, s.size() - 3) == 3) {
        *length = 3;
        return true;
    }
    return false;
}

}  // namespace

uint16_t charClass(uint8_t byte) { return kClasses.flags[byte]; }

void appendLatin1(std::string& out, uint8_t byte) {
    if (byte < 0x80) {
        out += char(byte);
    } else {
        out += char(0xC0 | (byte >> 6));
        out += char(0x80 | (byte & 0x3F));
    }
}

void appendValidUTF8(std::string& out, const char* bytes, size_t length) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes);
    size_t i = 0;
    while (i < length) {
        const uint8_t lead = b[i];
        size_t need = 0;
        uint32_t cp = 0;
        if (lead < 0x80) {
            out += char(lead);
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
        } else {
            ++i;  // not a lead byte
            continue;
        }
        size_t k = 1;
        for (; k <= need && i + k < length && (b[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (b[i + k] & 0x3F);
        const bool complete = k == need + 1;
        const bool shortest = (need == 2 && cp >= 0x800) || (need == 3 && cp >= 0x10000) || need == 1;
        if (complete && shortest && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            out.append(bytes + i, need + 1);
            i += need + 1;
        } else {
            ++i;  // drop the lead byte; what follows is looked at again
        }
    }
}

void escapePath(std::string& out, const std::string& text) {
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = uint8_t(text[i]);
        if (b == '\t' || b == '\n' || b == '\r') continue;
        if (b == '%' || b == '?') {
            out += char(b);
        } else if (b == '|' && i >= 2 && text[i - 2] == '/' && isLetter(uint8_t(text[i - 1])) &&
                   (i + 1 == n || text[i + 1] == '/')) {
            out += ':';
        } else if (is(b, kURLEscapeChar)) {
            appendEscaped(out, b);
        } else {
            out += char(b);
        }
    }
}

void escapeFragment(std::string& out, const std::string& text) {
    for (char c : text) {
        const uint8_t b = uint8_t(c);
        if (b == '\t' || b == '\n' || b == '\r') continue;
        if (b >= 0x20 && b <= 0x7E)
            out += c;
        else
            appendEscaped(out, b);
    }
}

std::string removeDotSegments(const std::string& path) {
    std::string out = "/";
    const size_t n = path.size();
    size_t i = 1;
    while (i < n) {
        // A dot segment: one or two dots (literal or escaped) ending at a separator or the end.
        size_t k = i, dots = 0;
        while (dots < 2) {
            const size_t d = dotAt(path, k);
            if (d == 0) break;
            k += d;
            ++dots;
        }
        const size_t sep = separatorAt(path, k);
        if (dots > 0 && (k == n || sep != 0)) {
            if (dots == 2 && out != "/") {
                size_t last = 0;
                if (endsWithSeparator(out, &last)) out.resize(out.size() - last);
                // Back up to the previous separator and keep it whole.
                size_t cut = 0;
                for (size_t j = out.size(); j-- > 0;) {
                    if (separatorAt(out, j) == 1 || (separatorAt(out, j) == 3 && j + 3 <= out.size())) {
                        cut = j + separatorAt(out, j);
                        break;
                    }
                }
                out.resize(cut == 0 ? 1 : cut);
            }
            i = k == n ? n : k + sep;
            continue;
        }
        const size_t slash = path.find('/', i);
        const size_t end = slash == std::string::npos ? n : slash + 1;
        out.append(path, i, end - i);
        i = end;
    }
    return out;
}

}  // namespace urltext

}  // namespace mediasdk
