#include "core/edittext/TextStyleSheet.h"

#include <cstdlib>
#include <cstring>

#include "core/CharFormat.h"
#include "core/edittext/EditLine.h"

namespace {

bool IsCssSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// White space, and comments when allowed; a comment directly after another is significant.
size_t SkipSpace(const std::string& s, size_t p, bool comments) {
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

std::optional<int> ParseInt(const std::string& value) {
    const char* p = value.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (!((*p >= '0' && *p <= '9') || ((*p == '-' || *p == '+') && p[1] >= '0' && p[1] <= '9'))) return {};
    long v = std::strtol(p, nullptr, 10);
    if (v > 1000000 || v < -1000000) return {};
    return static_cast<int>(v);
}

}  // namespace

std::optional<std::map<std::string, TextStyleSheet::Declarations>> TextStyleSheet::ParseCss(const std::string& s,
                                                                                            int version) {
    std::map<std::string, Declarations> result;
    size_t p = 0;
    bool blockComments = version >= 8;
    for (;;) {
        p = SkipSpace(s, p, true);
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
            p = SkipSpace(s, p, true);
            if (p >= s.size()) return {};
            if (s[p] == ',') {
                p = SkipSpace(s, p + 1, true);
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
            p = SkipSpace(s, p, blockComments);
            if (p >= s.size()) return {};
            if (blockComments && s[p] == '}') {
                ++p;
                break;
            }
            size_t start = p;
            while (p < s.size() && !IsCssSpace(s[p]) && s[p] != ':') ++p;
            if (p >= s.size()) return {};
            std::string name = s.substr(start, p - start);
            p = SkipSpace(s, p, true);
            if (p >= s.size() || s[p] != ':') return {};
            p = SkipSpace(s, p + 1, true);
            if (p >= s.size()) return {};
            start = p;
            while (p < s.size() && s[p] != ';' && s[p] != '}' && s[p] != '\r' && s[p] != '\n') ++p;
            if (p >= s.size()) return {};
            std::string value = s.substr(start, p - start);
            if (s[p] == ';') ++p;
            p = SkipSpace(s, p, true);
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

void TextStyleSheet::SetStyle(const std::string& selector, const Declarations& declarations) {
    TextStyle style;
    for (const auto& [name, raw] : declarations) {
        std::string value = raw;
        while (!value.empty() && IsCssSpace(value.back())) value.pop_back();
        std::string lower = Lower(value);
        if (name == "color") {
            if (auto c = ParseColor(value)) style.color = *c;
        } else if (name == "fontFamily") {
            style.font = ParseFontFamily(value);
        } else if (name == "fontSize") {
            style.size = ParseInt(value);
        } else if (name == "fontWeight") {
            style.bold = lower == "bold";
        } else if (name == "fontStyle") {
            style.italic = lower == "italic";
        } else if (name == "textDecoration") {
            style.underline = lower == "underline";
        } else if (name == "kerning") {
            style.kerning = lower == "true";
        } else if (name == "letterSpacing") {
            if (auto v = ParseInt(value)) style.letterSpacing = *v * 20;
        } else if (name == "textAlign") {
            static const char* const kNames[] = {"left", "right", "center", "justify"};
            for (int i = 0; i < 4; ++i)
                if (lower == kNames[i]) style.align = i;
        } else if (name == "marginLeft") {
            if (auto v = ParseInt(value)) style.leftMargin = *v * 20;
        } else if (name == "marginRight") {
            if (auto v = ParseInt(value)) style.rightMargin = *v * 20;
        } else if (name == "textIndent") {
            if (auto v = ParseInt(value)) style.indent = *v * 20;
        } else if (name == "leading") {
            if (auto v = ParseInt(value)) style.leading = *v * 20;
        } else if (name == "display") {
            style.display = lower == "inline" ? TextStyle::kInline
                            : lower == "none" ? TextStyle::kNone
                                              : TextStyle::kBlock;
        }
    }
    m_styles[Lower(selector)] = style;
}

bool TextStyleSheet::Parse(const std::string& text, int version) {
    auto parsed = ParseCss(text, version);
    if (!parsed) return false;
    m_styles.clear();
    for (const auto& [selector, declarations] : *parsed) SetStyle(selector, declarations);
    return true;
}

const TextStyle* TextStyleSheet::Lookup(const std::string& selector) const {
    auto it = m_styles.find(selector);
    return it == m_styles.end() ? nullptr : &it->second;
}

void TextStyle::ApplyToCharFormat(CharFormat& format, int version) const {
    if (font) format.SetFace(font->c_str(), version);
    if (size) format.height = -*size * 20;
    if (color) format.colour = 0xFF000000u | *color;
    auto flag = [&format](const std::optional<bool>& on, uint32_t bit) {
        if (on) format.styleFlags = *on ? format.styleFlags | bit : format.styleFlags & ~bit;
    };
    flag(bold, CharFormat::kBold);
    flag(italic, CharFormat::kItalic);
    flag(underline, CharFormat::kUnderline);
    flag(kerning, CharFormat::kKerning);
    if (letterSpacing) format.letterSpacing = *letterSpacing;
    format.InvalidateMetrics();
}

void TextStyle::ApplyToParaFormat(ParaFormat& format) const {
    if (align) format.align = *align;
    if (leftMargin) format.leftMargin = *leftMargin;
    if (rightMargin) format.rightMargin = *rightMargin;
    if (indent) format.indent = *indent;
    if (leading) format.leading = *leading;
}
