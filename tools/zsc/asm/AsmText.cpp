#include "zsc/asm/AsmText.h"

#include "zsc/abc/AbcConstants.h"

#include <cstdio>

namespace {

struct KindWord {
    uint8_t kind;
    const char* word;
};

constexpr KindWord kNamespaceWords[] = {
    {kNsNamespace, "namespace"}, {kNsPackage, "package"},     {kNsPackageInternal, "internal"},
    {kNsProtected, "protected"}, {kNsExplicit, "explicit"},   {kNsStaticProtected, "staticprotected"},
    {kNsPrivate, "private"},
};

// Words that start other forms where a name may stand.
constexpr const char* kReserved[] = {"rt", "static", "nan", "inf"};

// The length of the UTF-8 sequence at s[i] and its code point, 0 when it is not well formed.
size_t utf8At(std::string_view s, size_t i, uint32_t& cp) {
    uint8_t b = uint8_t(s[i]);
    size_t n = b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    cp = b & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) {
        uint8_t c = uint8_t(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
    return n;
}

}  // namespace

std::string quoteString(std::string_view s) {
    std::string out = "\"";
    char buf[16];
    for (size_t i = 0; i < s.size();) {
        uint8_t c = uint8_t(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else if (uint32_t cp; c >= 0x80 && utf8At(s, i, cp)) {
            size_t n = utf8At(s, i, cp);
            std::snprintf(buf, sizeof buf, "\\u{%X}", cp);
            out += buf;
            i += n;
            continue;
        } else {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
        ++i;
    }
    return out + "\"";
}

bool isBareName(std::string_view name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    for (const char* r : kReserved) {
        if (name == r) return false;
    }
    return !namespaceKindOfWord(name);
}

const char* namespaceKindWord(uint8_t kind) {
    for (const KindWord& k : kNamespaceWords) {
        if (k.kind == kind) return k.word;
    }
    return nullptr;
}

std::optional<uint8_t> namespaceKindOfWord(std::string_view word) {
    for (const KindWord& k : kNamespaceWords) {
        if (word == k.word) return k.kind;
    }
    return std::nullopt;
}
