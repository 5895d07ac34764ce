#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/StringRoutines.h"
#include "core/XMLParser.h"
#include "core/XMLScan.h"
#include "core/edittext/RichEdit.h"
#include "core/edittext/TextStyleSheet.h"

namespace {

constexpr int kMaxFontHeight = 2540;  // 127 points
constexpr int kMinFontHeight = 20;    // 1 point
constexpr int kMaxOpenFonts = 256;
constexpr int kShortUrlVersion = 7;

bool NameIs(const char* name, const char* tag) { return StrEqualNoCase(name, tag); }

void AppendUTF8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// UTF-8 into UTF-16; a malformed sequence becomes U+FFFD.
std::u16string DecodeUTF8(const char* s, size_t n) {
    std::u16string out;
    out.reserve(n);
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    const unsigned char* end = p + n;
    while (p < end) {
        uint32_t c = *p;
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || end - p <= extra) {
            out.push_back(extra == 0 ? static_cast<char16_t>(c) : u'\uFFFD');
            ++p;
            continue;
        }
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        if (!ok || cp > 0x10FFFF) {
            out.push_back(u'\uFFFD');
            ++p;
            continue;
        }
        p += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Text of old content: one unit per byte.
std::u16string DecodeBytes(const char* s, size_t n) {
    std::u16string out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(s[i]));
    return out;
}

bool IsWhiteUnit(char16_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

void Attribute(std::string& out, const char* name, const std::string& value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

}  // namespace

// Reads HTML text into a field: one pass over the tokens, with the open elements on a bounded
// stack of saved formats.
class HtmlReader {
public:
    explicit HtmlReader(RichEdit& edit) : m_edit(edit), m_version(edit.GetVersion()) {}

    void Read(const char* text) {
        // An authored field, and any field before version 8, starts from the formats it was
        // made with; older ones also start left-aligned.
        if (m_edit.m_shownBy != nullptr && ((m_edit.m_fromRecord && !m_edit.m_scriptCharacter) || m_version < 8)) {
            m_edit.m_currentFormat = m_edit.m_recordFormat;
            m_edit.m_paraFormat = m_edit.m_recordParaFormat;
            if (m_version < 8) m_edit.m_paraFormat.align = ParaFormat::kLeft;
        }
        m_breakFormat = m_edit.m_currentFormat;
        Push(nullptr);
        XMLParser parser{};
        bool ignoreWhite = m_version == 6 || m_version == 7;
        parser.SetInput(const_cast<char*>(text), m_version, false, true, ignoreWhite);
        parser.condenseWhite = m_edit.m_condenseWhite ? 1 : 0;
        XMLToken token;
        XMLParser::ResetToken(&token);
        while (parser.buffer != nullptr && parser.GetNext(&token, kStandardXMLEntities) == 0) {
            if (token.type == XMLScan::kText)
                Text(token.text);
            else
                Tag(token);
            XMLParser::ClearToken(&token);
        }
        XMLParser::ClearToken(&token);
        parser.FreeInput();
    }

private:
    struct FormatStackEntry {
        std::string name;
        bool named;
        CharFormat format;
        ParaFormat para;
        int display;
    };

    bool Hidden() const { return !m_stack.empty() && m_stack.back().display == TextStyleSheet::kNone; }

    void Push(const char* name) {
        // Deeper nesting is read flat: the element changes the formats but keeps no entry, so
        // the stack (and the memory of one reading) stays bounded.
        if (static_cast<int>(m_stack.size()) >= RichEdit::kMaxFormatDepth) {
            ++m_flattened;
            return;
        }
        m_stack.push_back({name != nullptr ? name : "", name != nullptr, m_edit.m_currentFormat, m_edit.m_paraFormat,
                           TextStyleSheet::kBlock});
    }
    void Pop() {
        if (m_flattened > 0) {
            --m_flattened;
            return;
        }
        if (m_stack.empty()) return;
        m_edit.m_currentFormat = m_stack.back().format;
        m_edit.m_paraFormat = m_stack.back().para;
        m_stack.pop_back();
    }
    bool TopIs(const char* name) const {
        return m_flattened == 0 && !m_stack.empty() && m_stack.back().named &&
               NameIs(m_stack.back().name.c_str(), name);
    }

    void Insert(const std::u16string& text) {
        m_edit.InsertText(text.data(), static_cast<int64_t>(text.size()), false, false);
    }
    void InsertChar(char16_t c) {
        if (!Hidden()) Insert(std::u16string(1, c));
    }
    void LineBreak() {
        if (m_version <= 6 || (m_edit.m_flags & RichEdit::kMultiline) != 0) InsertChar(u'\n');
    }
    // The field's last character, from the end (text is appended, so this is the caret's).
    char16_t LastChar() const {
        for (size_t l = m_edit.m_lines.size(); l > 0; --l) {
            const EditLine& line = *m_edit.m_lines[l - 1];
            if (!line.chars.empty()) return static_cast<char16_t>(line.chars.back().code);
        }
        return 0;
    }

    bool ApplyStyle(const char* name, bool tagSelector) {
        const TextStyleSheet* sheet = m_edit.m_styleSheet;
        if (sheet == nullptr) return false;
        std::string selector = tagSelector ? "" : ".";
        selector += name;
        for (char& c : selector)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        const TextFormatRecord* style = sheet->Lookup(selector);
        if (style == nullptr) return false;
        style->ApplyToCharFormat(m_edit.m_currentFormat, m_version, m_version);
        style->ApplyToParaFormat(m_edit.m_paraFormat);
        if (!m_stack.empty() && m_flattened == 0) m_stack.back().display = style->display;
        return true;
    }

    void Text(const char* text) {
        m_noTextYet = false;
        if (Hidden()) return;
        std::u16string units =
            m_version >= 6 ? DecodeUTF8(text, std::strlen(text)) : DecodeBytes(text, std::strlen(text));
        if (m_version >= 8 && m_edit.m_condenseWhite) {
            char16_t last = LastChar();
            if (m_edit.textLength() == 0 || IsWhiteUnit(last)) {
                size_t k = 0;
                while (k < units.size() && IsWhiteUnit(units[k])) ++k;
                units.erase(0, k);
            }
        }
        if (!units.empty()) Insert(units);
    }

    void CloseParagraph(bool always) {
        if (m_styled) {
            m_breakFormat = m_edit.m_currentFormat;
            m_styled = false;
        }
        if (m_paragraphOpen) {
            m_edit.m_currentFormat = m_breakFormat;
            Push(nullptr);
            if (always)
                InsertChar(u'\n');
            else
                LineBreak();
            Pop();
            m_paragraphOpen = false;
        }
    }

    void Tag(const XMLToken& token) {
        const char* name = token.text;
        if (name == nullptr) return;
        CharFormat& format = m_edit.m_currentFormat;
        ParaFormat& para = m_edit.m_paraFormat;
        const char* cls = token.GetAttribute("class");
        if (NameIs(name, "p")) {
            Push("p");
            m_styled = ApplyStyle("p", true) || ApplyStyle("body", true);
            if (cls != nullptr && ApplyStyle(cls, false)) m_styled = true;
            if (const char* align = token.GetAttribute("align")) {
                static const char* const kAlign[] = {"left", "right", "center", "justify"};
                para.align = 0;
                for (int i = 0; i < 4; ++i)
                    if (NameIs(align, kAlign[i])) para.align = i;
            }
            m_paragraphOpen = true;
        } else if (NameIs(name, "/p")) {
            CloseParagraph(false);
            if (TopIs("p")) Pop();
        } else if (NameIs(name, "br")) {
            LineBreak();
        } else if (NameIs(name, "sbr")) {
            InsertChar(u'\r');
        } else if (NameIs(name, "tab")) {
            InsertChar(u'\t');
        } else if (NameIs(name, "a")) {
            Push("a");
            ApplyStyle("a", true);
            if (cls != nullptr)
                ApplyStyle(cls, false);
            else
                ApplyStyle("A:link", true);
            if (const char* href = token.GetAttribute("href")) format.SetURL(href, m_version > kShortUrlVersion);
            if (const char* target = token.GetAttribute("target")) format.SetTarget(target);
        } else if (NameIs(name, "font")) {
            Push("font");
            if (const char* face = token.GetAttribute("face")) format.SetFace(face, m_version);
            if (const char* color = token.GetAttribute("color")) {
                char* end = nullptr;
                if (color[0] == '#' && color[1] != 0) {
                    unsigned long v = std::strtoul(color + 1, &end, 16);
                    if (end != nullptr && *end == 0) format.colour = 0xFF000000u | static_cast<uint32_t>(v & 0xFFFFFF);
                }
            }
            int size = 0;
            if (token.GetAttributeInt("size", &size)) {
                const char* raw = token.GetAttribute("size");
                while (*raw == ' ' || *raw == '\t') ++raw;
                long height = 20L * size;
                if (*raw == '+' || *raw == '-') height += std::labs(static_cast<long>(format.height));
                if (m_version < 12 && height > kMaxFontHeight) height = kMaxFontHeight;
                height = std::clamp<long>(height, kMinFontHeight, 1L << 24);
                format.height = -static_cast<int32_t>(height);
                format.InvalidateMetrics();
            }
            if (m_version >= 8) {
                double spacing = 0;
                if (token.GetAttributeNumber("letterspacing", &spacing) && std::isfinite(spacing) &&
                    std::fabs(spacing) < 1e6)
                    format.letterSpacing = static_cast<int32_t>(std::nearbyint(spacing * 20));
                if (const char* kerning = token.GetAttribute("kerning")) {
                    int on = 0;
                    if (NameIs(kerning, "true"))
                        format.styleFlags |= CharFormat::kKerning;
                    else if (token.GetAttributeInt("kerning", &on))
                        format.styleFlags = on != 0 ? format.styleFlags | CharFormat::kKerning
                                                    : format.styleFlags & ~CharFormat::kKerning;
                }
            }
        } else if (NameIs(name, "b") || NameIs(name, "i") || NameIs(name, "u")) {
            Push(name);
            uint32_t bit = NameIs(name, "b")   ? CharFormat::kBold
                           : NameIs(name, "i") ? CharFormat::kItalic
                                               : CharFormat::kUnderline;
            format.styleFlags |= bit;
            format.InvalidateMetrics();
        } else if (NameIs(name, "/b") || NameIs(name, "/i") || NameIs(name, "/u") || NameIs(name, "/a")) {
            if (TopIs(name + 1)) Pop();
        } else if (NameIs(name, "/font") || NameIs(name, "/span")) {
            m_breakFormat = format;
            if (TopIs(name + 1)) Pop();
        } else if (NameIs(name, "li")) {
            if (m_edit.textLength() > 0 && !IsParagraphChar(LastChar())) LineBreak();
            Push("li");
            m_styled = ApplyStyle("li", true);
            if (cls != nullptr && ApplyStyle(cls, false)) m_styled = true;
            m_edit.m_paraFormat.bullet = true;
        } else if (NameIs(name, "/li")) {
            if (m_styled) {
                m_breakFormat = format;
                m_styled = false;
            }
            if (TopIs("li")) {
                LineBreak();
                Pop();
            }
        } else if (NameIs(name, "textformat")) {
            Push("textformat");
            int v = 0;
            if (token.GetAttributeInt("leftmargin", &v)) para.leftMargin = v * 20;
            if (token.GetAttributeInt("rightmargin", &v)) para.rightMargin = v * 20;
            if (token.GetAttributeInt("indent", &v)) para.indent = v * 20;
            if (token.GetAttributeInt("blockindent", &v)) para.blockIndent = v * 20;
            if (token.GetAttributeInt("leading", &v)) para.leading = v * 20;
            if (const char* stops = token.GetAttribute("tabstops")) para.SetTabStops(stops);
        } else if (NameIs(name, "/textformat")) {
            if (TopIs("textformat")) Pop();
        } else if (NameIs(name, "img")) {
            Image(token);
        } else if (NameIs(name, "span")) {
            Push("span");
            if (cls != nullptr) ApplyStyle(cls, false);
        } else if (name[0] == '/') {
            if (!TopIs(name + 1)) return;
            int display = m_stack.back().display;
            if (display == TextStyleSheet::kUnstyled) {
                Pop();
            } else if (display == TextStyleSheet::kInline) {
                m_breakFormat = format;
                Pop();
            } else {
                CloseParagraph(true);
                Pop();
            }
        } else {
            Push(name);
            if (ApplyStyle(name, true)) {
                m_paragraphOpen = m_styled = true;
            } else if (m_flattened == 0) {
                m_stack.back().display = TextStyleSheet::kUnstyled;
                Pop();
            } else {
                Pop();
            }
        }
    }

    void Image(const XMLToken& token) {
        const char* src = token.GetAttribute("src");
        if (m_version < 7 || src == nullptr) return;
        std::string tag = "<IMG";
        Attribute(tag, "SRC", src);
        int v = 0;
        if (token.GetAttributeInt("width", &v)) Attribute(tag, "WIDTH", std::to_string(v));
        if (token.GetAttributeInt("height", &v)) Attribute(tag, "HEIGHT", std::to_string(v));
        if (const char* alt = token.GetAttribute("alt")) Attribute(tag, "ALT", alt);
        if (const char* id = token.GetAttribute("id")) Attribute(tag, "ID", id);
        if (const char* align = token.GetAttribute("align"))
            Attribute(tag, "ALIGN", std::strcmp(align, "right") == 0 ? "right" : "left");
        if (token.GetAttributeInt("vspace", &v)) Attribute(tag, "VSPACE", std::to_string(v));
        if (token.GetAttributeInt("hspace", &v)) Attribute(tag, "HSPACE", std::to_string(v));
        if (const char* check = token.GetAttribute("checkPolicyFile"))
            if (NameIs(check, "true")) Attribute(tag, "CHECKPOLICYFILE", "true");
        tag += '>';
        InlineImage image;
        image.position = m_edit.m_selEnd;
        image.source = src;
        image.loadable = InlineImage::IsLoadableSource(image.source);
        image.firstInText = m_noTextYet;
        if (token.GetAttributeInt("width", &v)) image.width = v;
        if (token.GetAttributeInt("height", &v)) image.height = v;
        if (const char* alt = token.GetAttribute("alt")) image.alt = alt;
        if (const char* id = token.GetAttribute("id")) image.instanceName = id;
        if (const char* align = token.GetAttribute("align"))
            image.align = std::strcmp(align, "right") == 0 ? InlineImage::kRight : InlineImage::kLeft;
        if (token.GetAttributeInt("vspace", &v)) image.vspace = v;
        if (token.GetAttributeInt("hspace", &v)) image.hspace = v;
        if (const char* check = token.GetAttribute("checkPolicyFile")) image.checkPolicyFile = NameIs(check, "true");
        if (m_edit.m_currentFormat.url.length() > 0) image.url = m_edit.m_currentFormat.url.c_str();
        if (m_edit.m_currentFormat.target[0] != 0) image.target = m_edit.m_currentFormat.target;
        m_noTextYet = false;
        Push("img");
        m_edit.m_currentFormat.extraMarkup = tag.c_str();
        m_edit.m_currentFormat.height = -40;
        m_edit.m_currentFormat.InvalidateMetrics();
        InsertChar(u' ');
        Pop();
        m_edit.m_images.push_back(std::move(image));
    }

    RichEdit& m_edit;
    int m_version;
    std::vector<FormatStackEntry> m_stack;
    int m_flattened = 0;
    CharFormat m_breakFormat;
    bool m_paragraphOpen = false;
    bool m_styled = false;
    bool m_noTextYet = true;
};

void RichEdit::SetStyleSheet(const TextStyleSheet* sheet) {
    const bool had = m_styleSheet != nullptr;
    RestoreLinkHover();
    m_styleSheet = sheet;
    if (sheet == nullptr) {
        // The text keeps its formats; a later sheet reads the text the field shows then, not an
        // older source.
        m_savedHtml.clear();
        return;
    }
    // A field that had no sheet has no source kept: it gives its text as HTML, so what it showed
    // is styled and not lost.
    if (!had) m_savedHtml.clear();
    ReapplyStyleSheet();
}

void RichEdit::ReapplyStyleSheet() {
    if (m_styleSheet == nullptr) return;
    // The same source is read again with the sheet as it is now.
    const std::string html = !m_savedHtml.empty() ? m_savedHtml : WriteHtml(0, m_textLength);
    m_initialMark = true;
    if (!html.empty()) SetText(html.c_str(), true);
}

namespace {

// Plain texts compare with any carriage return or line feed matching any other.
bool SamePlainText(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        bool breakA = a[i] == '\r' || a[i] == '\n', breakB = b[i] == '\r' || b[i] == '\n';
        if (breakA != breakB || (!breakA && a[i] != b[i])) return false;
    }
    return i == a.size() && b[i] == 0;
}

}  // namespace

bool RichEdit::SetText(const char* text, bool asHtml) {
    if (text == nullptr) text = "";
    bool html = asHtml ? (m_styleSheet != nullptr || (m_flags & kHtml) != 0) : m_styleSheet != nullptr;
    if (asHtml && (m_flags & kHtml) != 0 && m_reading) return false;
    // An unchanged text changes nothing, unless the field still shows what it was made with.
    bool same = false;
    if (asHtml) {
        std::string current = m_styleSheet != nullptr  ? m_savedHtml
                              : (m_flags & kHtml) != 0 ? WriteHtml(0, m_textLength)
                                                       : GetText(0, m_textLength, "\r");
        same = html ? current == text : SamePlainText(current, text);
    } else if (m_selBegin == 0 && m_selEnd == 0 && static_cast<int64_t>(std::strlen(text)) == m_textLength) {
        same = GetText(0, m_textLength, "\r") == text;
    }
    if (asHtml) m_currentFormat.SetURL("", true);
    if (same && !m_initialMark) return false;
    m_initialMark = false;
    if (m_styleSheet != nullptr) m_savedHtml = text;
    // The styled link's saved records describe the text that goes now.
    m_linkHoverState = 0;
    m_linkHoverBegin = m_linkHoverEnd = 0;
    m_linkHoverRecords.clear();
    // No character uses a format any more: the table goes back to its first entry.
    if (m_charFormats.size() > 1) m_charFormats.resize(1);
    // Back to the first format; the table itself keeps its entries.
    int64_t selBegin = m_selBegin, selEnd = m_selEnd;
    RemoveImages(0, INT64_MAX);
    DeleteLines(0, lineCount() - 1);
    InsertLine(0);
    m_textLength = 0;
    m_selBegin = m_selEnd = 0;
    m_textWidthCache = -1;
    m_glyphSizeCache = -1;
    if (!html) {
        std::u16string units =
            GetVersion() >= 6 ? DecodeUTF8(text, std::strlen(text)) : DecodeBytes(text, std::strlen(text));
        for (char16_t& c : units)
            if (c == u'\r') c = u'\n';
        m_reading = true;
        InsertText(units.data(), static_cast<int64_t>(units.size()), false, true);
        m_reading = false;
        Relayout(0, 0);
    } else {
        m_reading = true;
        HtmlReader(*this).Read(text);
        m_reading = false;
        Relayout(0, 0);
    }
    m_scroll = std::clamp(m_scroll, 0, GetMaxScroll());
    m_hscroll = std::clamp(m_hscroll, 0, GetMaxHScroll());
    m_selBegin = std::clamp<int64_t>(selBegin, 0, m_textLength);
    m_selEnd = std::clamp<int64_t>(selEnd, 0, m_textLength);
    // A saved selection of both ends negative stands for the whole text and stays so.
    if (m_savedSelBegin >= 0 || m_savedSelEnd >= 0) {
        m_savedSelBegin = std::clamp<int64_t>(m_savedSelBegin, 0, m_textLength);
        m_savedSelEnd = std::clamp<int64_t>(m_savedSelEnd, 0, m_textLength);
    }
    ReportScroll();
    return true;
}

std::string RichEdit::GetHtmlText() {
    if (m_styleSheet != nullptr) return m_savedHtml;
    if ((m_flags & kHtml) != 0) return WriteHtml(0, m_textLength);
    return GetText(0, m_textLength, "\r");
}

std::string RichEdit::GetText(int64_t first, int64_t last, const char* separator) const {
    std::string out;
    std::vector<CharRecord> records = GetCharRecords(first, last);
    int version = const_cast<RichEdit*>(this)->GetVersion();
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        uint16_t c = records[i].code;
        if (c == kCarriageReturn) continue;
        if (c == kLineFeed) {
            out += separator;
        } else if (version >= 6) {
            if (IsHighSurrogate(c) && i + 2 < records.size() && IsLowSurrogate(records[i + 1].code)) {
                AppendUTF8(out, 0x10000 + ((c - 0xD800u) << 10) + (records[i + 1].code - 0xDC00u));
                ++i;
            } else {
                AppendUTF8(out, c);
            }
        } else {
            if (c >= 256) out.push_back(static_cast<char>(c >> 8));
            out.push_back(static_cast<char>(c & 0xFF));
        }
    }
    return out;
}

std::u16string RichEdit::GetTextUTF16(int64_t first, int64_t last) const {
    std::u16string out;
    std::vector<CharRecord> records = GetCharRecords(first, last);
    for (size_t i = 0; i + 1 < records.size(); ++i)
        if (records[i].code != kCarriageReturn) out.push_back(records[i].code);
    return out;
}

std::vector<std::pair<int64_t, int64_t>> RichEdit::GetFormatRuns(int64_t first, int64_t last) const {
    std::vector<std::pair<int64_t, int64_t>> runs;
    for (int64_t start = std::max<int64_t>(first, 0), end; (end = FormatRunEnd(start, last)) > start; start = end)
        runs.emplace_back(start, end);
    return runs;
}

int64_t RichEdit::FormatRunEnd(int64_t start, int64_t last) const {
    last = std::min(last, m_textLength);
    int64_t at = std::max<int64_t>(start, 0);
    const CharRecord* first = nullptr;
    int64_t position = 0;
    for (const auto& line : m_lines) {
        const int64_t next = position + line->count();
        for (int64_t i = std::max<int64_t>(at - position, 0); i < line->count() && at < last; ++i, ++at) {
            const CharRecord& c = line->chars[static_cast<size_t>(i)];
            if (first == nullptr)
                first = &c;
            else if (c.format != first->format || c.paraFormat != first->paraFormat)
                return at;
        }
        position = next;
        if (at >= last) break;
    }
    return at;
}

std::string RichEdit::WriteHtml(int64_t first, int64_t last) {
    std::string out;
    std::vector<CharRecord> records = GetCharRecords(first, last);
    int version = GetVersion();
    bool paragraphOpen = false, inListItem = false, textFormatOpen = false;
    int run = -1;
    std::vector<int> fonts;
    auto closeRun = [&]() {
        if (run < 0) return;
        const CharFormat& f = *m_charFormats[static_cast<size_t>(run)];
        if ((f.styleFlags & CharFormat::kUnderline) != 0) out += "</U>";
        if ((f.styleFlags & CharFormat::kItalic) != 0) out += "</I>";
        if ((f.styleFlags & CharFormat::kBold) != 0) out += "</B>";
        if (f.url.length() > 0) out += "</A>";
    };
    auto closeFonts = [&]() {
        for (size_t k = 0; k < fonts.size(); ++k) out += "</FONT>";
        fonts.clear();
    };
    int previous = -1;
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        const CharRecord& r = records[i];
        if (!paragraphOpen) {
            const ParaFormat* pf = GetParaFormat(r.paraFormat);
            ParaFormat empty;
            if (pf == nullptr) pf = &empty;
            if (version >= 6) {
                if (textFormatOpen) {
                    out += "</TEXTFORMAT>";
                    textFormatOpen = false;
                }
                if (pf->leftMargin != 0 || pf->rightMargin != 0 || pf->indent != 0 || pf->leading != 0 ||
                    pf->blockIndent != 0 || !pf->tabStops.empty() || pf->HasImageIndents()) {
                    out += "<TEXTFORMAT";
                    if (pf->leftMargin != 0) Attribute(out, "LEFTMARGIN", std::to_string(pf->leftMargin / 20));
                    if (pf->rightMargin != 0) Attribute(out, "RIGHTMARGIN", std::to_string(pf->rightMargin / 20));
                    if (pf->indent != 0) Attribute(out, "INDENT", std::to_string(pf->indent / 20));
                    if (pf->leading != 0) Attribute(out, "LEADING", std::to_string(pf->leading / 20));
                    if (pf->blockIndent != 0) Attribute(out, "BLOCKINDENT", std::to_string(pf->blockIndent / 20));
                    if (!pf->tabStops.empty()) {
                        std::string stops;
                        for (size_t k = 0; k < pf->tabStops.size(); ++k)
                            stops += (k != 0 ? "," : "") + std::to_string(pf->tabStops[k]);
                        Attribute(out, "TABSTOPS", stops);
                    }
                    out += '>';
                    textFormatOpen = true;
                }
            }
            if (version >= 6 && pf->bullet) {
                out += "<LI>";
                inListItem = true;
            } else {
                static const char* const kAlign[] = {"LEFT", "RIGHT", "CENTER", "JUSTIFY"};
                out += "<P";
                Attribute(out, "ALIGN", pf->align >= 0 && pf->align < 4 ? kAlign[pf->align] : "");
                out += '>';
                inListItem = false;
            }
            paragraphOpen = true;
        }
        if (IsParagraphChar(r.code)) {
            closeRun();
            closeFonts();
            out += inListItem ? "</LI>" : "</P>";
            run = -1;
            previous = -1;
            paragraphOpen = false;
            continue;
        }
        if (r.format != run) {
            closeRun();
            const CharFormat& f = *m_charFormats[r.format];
            const CharFormat* p = previous >= 0 ? m_charFormats[static_cast<size_t>(previous)].get() : nullptr;
            const char* face = version >= 6 ? f.font->utf8Name().c_str() : f.font->legacyName().c_str();
            bool faceDiffers = p == nullptr || !StrEqualNoCase(face, version >= 6 ? p->font->utf8Name().c_str()
                                                                                  : p->font->legacyName().c_str());
            bool sizeDiffers = p == nullptr || p->height != f.height;
            bool colorDiffers = p == nullptr || p->colour != f.colour;
            bool spacingDiffers = p == nullptr || p->letterSpacing != f.letterSpacing;
            bool kerningDiffers = p == nullptr || ((p->styleFlags ^ f.styleFlags) & CharFormat::kKerning) != 0;
            if (faceDiffers || sizeDiffers || colorDiffers || spacingDiffers || kerningDiffers) {
                auto found = std::find(fonts.rbegin(), fonts.rend(), static_cast<int>(r.format));
                if (found != fonts.rend()) {
                    size_t keep = static_cast<size_t>(fonts.rend() - found);
                    for (size_t k = keep; k < fonts.size(); ++k) out += "</FONT>";
                    fonts.resize(keep);
                } else {
                    if (static_cast<int>(fonts.size()) < kMaxOpenFonts) fonts.push_back(r.format);
                    out += "<FONT";
                    if (faceDiffers) Attribute(out, "FACE", face);
                    if (sizeDiffers)
                        Attribute(out, "SIZE", std::to_string(f.height < 0 ? -f.height / 20 : f.height / 10));
                    if (colorDiffers) {
                        char hex[8];
                        std::snprintf(hex, sizeof hex, "#%06X", f.colour & 0xFFFFFFu);
                        Attribute(out, "COLOR", hex);
                    }
                    if (spacingDiffers) {
                        double v = f.letterSpacing / 20.0;
                        char number[32];
                        if (v == std::floor(v))
                            std::snprintf(number, sizeof number, "%.0f", v);
                        else
                            std::snprintf(number, sizeof number, "%.15g", v);
                        Attribute(out, "LETTERSPACING", number);
                    }
                    if (kerningDiffers)
                        Attribute(out, "KERNING", (f.styleFlags & CharFormat::kKerning) != 0 ? "1" : "0");
                    out += '>';
                }
            }
            if (version <= 7 && f.extraMarkup.length() > 0) out += f.extraMarkup.c_str();
            if (f.url.length() > 0) {
                out += "<A";
                Attribute(out, "HREF", f.url.c_str());
                Attribute(out, "TARGET", f.target);
                out += '>';
            }
            if (version >= 8 && f.extraMarkup.length() > 0) out += f.extraMarkup.c_str();
            if ((f.styleFlags & CharFormat::kBold) != 0) out += "<B>";
            if ((f.styleFlags & CharFormat::kItalic) != 0) out += "<I>";
            if ((f.styleFlags & CharFormat::kUnderline) != 0) out += "<U>";
            run = r.format;
            previous = r.format;
        }
        switch (r.code) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            if (version >= 6) {
                if (IsHighSurrogate(r.code) && i + 2 < records.size() && IsLowSurrogate(records[i + 1].code)) {
                    AppendUTF8(out, 0x10000 + ((r.code - 0xD800u) << 10) + (records[i + 1].code - 0xDC00u));
                    ++i;
                } else {
                    AppendUTF8(out, r.code);
                }
            } else {
                if (r.code >= 256) out.push_back(static_cast<char>(r.code >> 8));
                out.push_back(static_cast<char>(r.code & 0xFF));
            }
        }
    }
    closeRun();
    closeFonts();
    if (paragraphOpen) out += inListItem ? "</LI>" : "</P>";
    if (textFormatOpen) out += "</TEXTFORMAT>";
    return out;
}
