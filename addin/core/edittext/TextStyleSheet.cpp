#include "core/edittext/TextStyleSheet.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsCssSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// White space, and comments when allowed; a comment directly after another is significant.
size_t SkipCssSpace(const std::string& s, size_t p, bool comments) {
    for (;;) {
        while (p < s.size() && IsCssSpace(s[p])) ++p;
        if (!comments || p + 1 >= s.size() || s[p] != '/' || s[p + 1] != '*') return p;
        size_t end = s.find("*/", p + 2);
        p = end == std::string::npos ? s.size() : end + 2;
        if (p >= s.size() || !IsCssSpace(s[p])) return p;
    }
}

std::string ConvertName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '-' && i + 1 < name.size()) {
            char c = name[++i];
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

}  // namespace

std::optional<std::map<std::string, TextStyleSheet::Declarations>> TextStyleSheet::ParseCss(const std::string& s,
                                                                                            int version) {
    std::map<std::string, Declarations> result;
    size_t p = 0;
    bool blockComments = version >= 8;
    for (;;) {
        p = SkipCssSpace(s, p, true);
        if (p >= s.size()) return result;
        std::vector<std::string> selectors;
        for (;;) {
            size_t start = p;
            while (p < s.size() && !IsCssSpace(s[p]) && s[p] != ',' && s[p] != '{') ++p;
            if (p >= s.size()) {
                if (p > start) return {};
                return result;
            }
            if (static_cast<int>(selectors.size()) == kMaxSelectorsPerRule) return {};
            std::string name = s.substr(start, p - start);
            result[name] = Declarations();
            selectors.push_back(name);
            p = SkipCssSpace(s, p, true);
            if (p >= s.size()) return {};
            if (s[p] == ',') {
                p = SkipCssSpace(s, p + 1, true);
                if (p >= s.size()) return result;
                continue;
            }
            if (s[p] != '{') return {};
            ++p;
            break;
        }
        for (;;) {
            if (p >= s.size()) return result;
            if (s[p] == '}') {
                ++p;
                break;
            }
            p = SkipCssSpace(s, p, blockComments);
            if (p >= s.size()) return {};
            if (blockComments && s[p] == '}') {
                ++p;
                break;
            }
            size_t start = p;
            while (p < s.size() && !IsCssSpace(s[p]) && s[p] != ':') ++p;
            if (p >= s.size()) return {};
            std::string name = s.substr(start, p - start);
            p = SkipCssSpace(s, p, true);
            if (p >= s.size() || s[p] != ':') return {};
            p = SkipCssSpace(s, p + 1, true);
            if (p >= s.size()) return {};
            start = p;
            while (p < s.size() && s[p] != ';' && s[p] != '}' && s[p] != '\r' && s[p] != '\n') ++p;
            if (p >= s.size()) return {};
            std::string value = s.substr(start, p - start);
            if (s[p] == ';') ++p;
            p = SkipCssSpace(s, p, true);
            std::string converted = ConvertName(name);
            for (const std::string& selector : selectors) {
                Declarations& d = result[selector];
                bool replaced = false;
                for (auto& entry : d)
                    if (entry.first == converted) {
                        entry.second = value;
                        replaced = true;
                    }
                if (!replaced) d.emplace_back(converted, value);
            }
        }
    }
}

std::optional<std::string> TextStyleSheet::ParseFontFamily(const std::string& list) {
    std::optional<std::string> out;
    size_t p = 0;
    for (;;) {
        while (p < list.size() && IsCssSpace(list[p])) ++p;
        if (p >= list.size()) break;
        std::string item;
        bool stop = false;
        if (list[p] == '"') {
            size_t end = list.find('"', p + 1);
            item = list.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
            p = end == std::string::npos ? list.size() : end + 1;
            while (p < list.size() && IsCssSpace(list[p])) ++p;
            if (p < list.size() && list[p] == ',')
                ++p;
            else if (p < list.size())
                stop = true;
            if (stop) break;
        } else {
            size_t end = list.find(',', p);
            item = list.substr(p, end == std::string::npos ? std::string::npos : end - p);
            p = end == std::string::npos ? list.size() : end + 1;
        }
        if (item.empty()) continue;
        std::string lower = Lower(item);
        if (lower == "sans-serif") item = "_sans";
        if (lower == "serif") item = "_serif";
        if (lower == "mono") item = "_typewriter";
        if (!out) out = std::string();
        if (!out->empty()) out->push_back(',');
        out->append(item);
    }
    return out;
}

std::optional<uint32_t> TextStyleSheet::ParseColor(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return {};
    uint32_t value = 0;
    for (size_t i = 1; i < 7; ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return {};
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

// Script parseInt: blanks, a sign, then decimal digits; nothing without a digit.
static std::optional<int> ParseIntLikeScript(const std::string& value) {
    size_t p = 0;
    while (p < value.size() && (IsCssSpace(value[p]) || value[p] == '\f' || value[p] == '\v')) ++p;
    bool negative = false;
    if (p < value.size() && (value[p] == '-' || value[p] == '+')) negative = value[p++] == '-';
    if (p >= value.size() || value[p] < '0' || value[p] > '9') return {};
    long long v = 0;
    while (p < value.size() && value[p] >= '0' && value[p] <= '9' && v < 100000000) v = v * 10 + (value[p++] - '0');
    return static_cast<int>(negative ? -v : v);
}

TextFormatRecord TextStyleSheet::Transform(const Declarations& declarations) {
    TextFormatRecord r;
    auto find = [&declarations](const char* name) -> const std::string* {
        for (const auto& [key, value] : declarations)
            if (key == name) return &value;
        return nullptr;
    };
    auto integer = [&](const char* name, uint32_t bit, int32_t& field, bool positiveOnly) {
        const std::string* v = find(name);
        if (v == nullptr || v->empty()) return;
        auto n = ParseIntLikeScript(*v);
        if (!n || (positiveOnly && *n <= 0)) return;
        field = *n;
        r.defined |= bit;
    };
    if (const std::string* v = find("textAlign"); v != nullptr && !v->empty()) {
        static const char* const kNames[] = {"left", "right", "center", "justify"};
        std::string lower = Lower(*v);
        for (int i = 0; i < 4; ++i)
            if (lower == kNames[i]) {
                r.align = i;
                r.defined |= TextFormatRecord::kAlign;
            }
    }
    integer("fontSize", TextFormatRecord::kSize, r.size, true);
    if (const std::string* v = find("textDecoration")) {
        if (*v == "none" || *v == "underline") {
            r.underline = *v == "underline";
            r.defined |= TextFormatRecord::kUnderline;
        }
    }
    integer("marginLeft", TextFormatRecord::kLeftMargin, r.leftMargin, false);
    integer("marginRight", TextFormatRecord::kRightMargin, r.rightMargin, false);
    integer("leading", TextFormatRecord::kLeading, r.leading, false);
    integer("textIndent", TextFormatRecord::kIndent, r.indent, false);
    if (const std::string* v = find("kerning")) {
        auto n = *v == "true" ? std::optional<int>(1) : *v == "false" ? std::optional<int>(0) : ParseIntLikeScript(*v);
        if (n) {
            r.kerning = *n != 0;
            r.defined |= TextFormatRecord::kKerning;
        }
    }
    if (const std::string* v = find("letterSpacing"); v != nullptr && !v->empty()) {
        if (auto n = ParseIntLikeScript(*v)) {
            r.letterSpacing = *n;
            r.defined |= TextFormatRecord::kLetterSpacing;
        }
    }
    if (const std::string* v = find("fontFamily"); v != nullptr && !v->empty()) {
        if (auto family = ParseFontFamily(*v)) {
            r.font = *family;
            r.defined |= TextFormatRecord::kFont;
        }
    }
    if (const std::string* v = find("display")) r.display = *v == "inline" ? kInline : *v == "none" ? kNone : kBlock;
    if (const std::string* v = find("fontWeight")) {
        if (*v == "bold" || *v == "normal") {
            r.bold = *v == "bold";
            r.defined |= TextFormatRecord::kBold;
        }
    }
    if (const std::string* v = find("fontStyle")) {
        if (*v == "italic" || *v == "normal") {
            r.italic = *v == "italic";
            r.defined |= TextFormatRecord::kItalic;
        }
    }
    if (const std::string* v = find("color"); v != nullptr && !v->empty()) {
        if (auto c = ParseColor(*v)) {
            r.color = *c;
            r.defined |= TextFormatRecord::kColor;
        }
    }
    return r;
}

void TextStyleSheet::SetStyle(const std::string& selector, const Declarations& declarations) {
    m_styles[Lower(selector)] = Transform(declarations);
}

void TextStyleSheet::SetFormat(const std::string& selector, const TextFormatRecord& format) {
    m_styles[Lower(selector)] = format;
}

bool TextStyleSheet::Parse(const std::string& text, int version) {
    auto parsed = ParseCss(text, version);
    if (!parsed) return false;
    m_styles.clear();
    for (const auto& [selector, declarations] : *parsed) SetStyle(selector, declarations);
    return true;
}

const TextFormatRecord* TextStyleSheet::Lookup(const std::string& selector) const {
    auto it = m_styles.find(Lower(selector));
    return it == m_styles.end() ? nullptr : &it->second;
}
