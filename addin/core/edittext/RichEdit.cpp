#include "core/edittext/RichEdit.h"

#include <algorithm>

#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kDefaultHeight = -240;  // 12 pixels
constexpr const char* kDefaultFace = "Times Roman";
// The style bit of a double-byte font definition, kept beside bold and italic.
constexpr uint32_t kDoubleByteStyle = 0x40;

}  // namespace

RichEdit::RichEdit(DeviceFactory factory, const CharFormat* format, int version) : m_version(version) {
    m_device = factory(this);
    if (format != nullptr) {
        m_currentFormat = *format;
    } else {
        m_currentFormat.Set(kDefaultFace, kDefaultHeight, 0, CharFormat::kDefaultColour, GetVersion());
    }
    m_recordFormat = m_currentFormat;
    InternCharFormat(m_currentFormat);
    InternParaFormat(m_paraFormat);
    InsertLine(0);
}

RichEdit::RichEdit(DeviceFactory factory, const EditTextRecord& record, const Rect& bounds,
                   const RecordFontLookup& fonts, int version)
    : m_version(version), m_fromRecord(true) {
    m_device = factory(this);
    m_flags = record.flags;
    if ((m_flags & kBorder) != 0) m_flags |= kBackground;
    if ((m_flags & kAutoSizeFlag) != 0) m_autoSize = 1;
    if ((m_flags & kHasMaxLength) != 0) m_maxChars = record.maxLength;
    const bool html = (m_flags & kHtml) != 0;
    if (record.layout) {
        if (!html) m_paraFormat.align = std::clamp<int>(record.layout->align, ParaFormat::kLeft, ParaFormat::kJustify);
        m_paraFormat.leftMargin = record.layout->leftMargin;
        m_paraFormat.rightMargin = record.layout->rightMargin;
        m_paraFormat.indent = record.layout->indent;
        m_paraFormat.leading = record.layout->leading;
    }
    m_variableName = record.variableName;
    m_initialText = record.initialText;

    uint32_t colour = (record.flags & EditTextRecord::kHasTextColor) != 0 ? record.colour : CharFormat::kDefaultColour;
    if (!record.fontId && !record.fontClass) {
        m_currentFormat.Set(kDefaultFace, kDefaultHeight, 0, colour, GetVersion());
    } else {
        std::string face;
        uint32_t style = 0;
        if (std::optional<RecordFont> font = fonts ? fonts(record) : std::nullopt) {
            constexpr uint32_t kBoldItalic = CharFormat::kBold | CharFormat::kItalic;
            switch (font->kind) {
            case RecordFont::kWithLayout:
                face = font->name;
                style = font->flags & (html ? kDoubleByteStyle : kBoldItalic | kDoubleByteStyle);
                break;
            case RecordFont::kOldest:
                face = font->name;
                style = html ? 0 : (font->flags >> 1) & kBoldItalic;
                if (font->flags >= 32 && font->flags <= 47) style |= kDoubleByteStyle;
                break;
            case RecordFont::kTextLibrary: break;
            }
        }
        m_currentFormat.Set(face.c_str(), -static_cast<int32_t>(record.height), style, colour, GetVersion());
    }
    m_fieldBounds = bounds;
    m_recordFormat = m_currentFormat;
    m_recordParaFormat = m_paraFormat;
    InternCharFormat(m_currentFormat);
    InternParaFormat(m_paraFormat);
    InsertLine(0);
}

RichEdit::~RichEdit() { Unbind(); }

void RichEdit::SetFlags(uint32_t flags) {
    bool relayout = ((flags ^ m_flags) & (kWordWrap | kEmbeddedFonts)) != 0;
    m_flags = flags;
    if (relayout) {
        InvalidateMetrics();
        Relayout(0, 0);
    }
}

void RichEdit::SetAutoSize(int mode) {
    m_autoSize = std::clamp(mode, 0, 3);
    InvalidateMetrics();
}

void RichEdit::SetTextColor(uint32_t argb) {
    m_currentFormat.colour = argb;
    for (auto& format : m_charFormats) format->colour = argb;
}

void RichEdit::SetRestrict(const std::u16string* restrict) {
    m_restrictOn = restrict != nullptr;
    m_restrict = restrict != nullptr ? * restrict : std::u16string();
}

void RichEdit::InvalidateMetrics() {
    m_currentFormat.InvalidateMetrics();
    for (auto& format : m_charFormats) format->InvalidateMetrics();
    for (auto& line : m_lines) line->InvalidateMetrics();
    m_textWidthCache = -1;
    m_glyphSizeCache = -1;
}

void RichEdit::Changed() {
    m_textWidthCache = -1;
    m_glyphSizeCache = -1;
}

EditLine* RichEdit::NewLine() { return new EditLine(this); }

bool RichEdit::InsertLine(int index) {
    index = std::clamp(index, 0, lineCount());
    m_lines.insert(m_lines.begin() + index, std::unique_ptr<EditLine>(NewLine()));
    return true;
}

void RichEdit::DeleteLines(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, lineCount() - 1);
    if (first > last) return;
    for (int i = first; i <= last; ++i) m_textLength -= m_lines[static_cast<size_t>(i)]->count();
    m_lines.erase(m_lines.begin() + first, m_lines.begin() + last + 1);
}

const ParaFormat& RichEdit::LineParaFormat(int line) const {
    if (line < 0 || line >= lineCount() || m_lines[static_cast<size_t>(line)]->chars.empty()) return m_paraFormat;
    const ParaFormat* format = GetParaFormat(m_lines[static_cast<size_t>(line)]->chars[0].paraFormat);
    return format != nullptr ? *format : m_paraFormat;
}

RichEdit::LineMetrics RichEdit::GetLineMetrics(int index) {
    if (index < 0 || index >= lineCount()) return {0, 0, 0, 0};
    DeviceLock lock(*m_device);
    int version = GetVersion();
    m_currentFormat.EnsureMetrics(*m_device, version);
    EditLine& line = *m_lines[static_cast<size_t>(index)];
    if (!line.metricsValid) {
        line.leading = ToDevice(LineParaFormat(index).leading, true);
        line.ascent = line.descent = 0;
        int last = -1;
        for (const CharRecord& record : line.chars) {
            if (record.format == last) continue;
            last = record.format;
            CharFormat* format = m_charFormats[record.format].get();
            format->EnsureMetrics(*m_device, version);
            line.ascent = std::max(line.ascent, format->metrics[0]);
            line.descent = std::max(line.descent, format->metrics[1]);
        }
        if (line.chars.empty()) {
            line.ascent = m_currentFormat.metrics[0];
            line.descent = m_currentFormat.metrics[1];
        }
        line.height = line.ascent + line.descent + line.leading;
        if (version >= 8 && line.height < 0) line.height = 0;
        line.metricsValid = true;
    }
    return {line.ascent, line.descent, line.leading, line.height};
}

std::vector<CharRecord> RichEdit::GetCharRecords(int64_t begin, int64_t end) const {
    std::vector<CharRecord> out;
    begin = std::max<int64_t>(begin, 0);
    end = std::min(end, m_textLength);
    int64_t position = 0;
    for (const auto& line : m_lines) {
        int64_t next = position + line->count();
        if (next > begin && position < end) {
            int64_t from = std::max(begin, position) - position;
            int64_t to = std::min(end, next) - position;
            out.insert(out.end(), line->chars.begin() + from, line->chars.begin() + to);
        }
        position = next;
        if (position >= end) break;
    }
    out.push_back({0, 0, 0});
    return out;
}

void RichEdit::SetCharRecords(int64_t begin, const std::vector<CharRecord>& records) {
    size_t k = 0;
    int64_t position = 0;
    for (auto& line : m_lines) {
        for (int i = 0; i < line->count(); ++i, ++position) {
            if (position < begin) continue;
            if (k >= records.size() || records[k].code == 0) return;
            line->chars[static_cast<size_t>(i)].format = records[k].format;
            line->chars[static_cast<size_t>(i)].paraFormat = records[k].paraFormat;
            line->InvalidateMetrics();
            ++k;
        }
    }
}

const CharFormat* RichEdit::GetCharFormat(int i) const {
    return i >= 0 && i < charFormatCount() ? m_charFormats[static_cast<size_t>(i)].get() : nullptr;
}

const ParaFormat* RichEdit::GetParaFormat(int i) const {
    return i >= 0 && i < static_cast<int>(m_paraFormats.size()) ? &m_paraFormats[static_cast<size_t>(i)] : nullptr;
}

int RichEdit::InternCharFormat(const CharFormat& format) {
    for (size_t i = 0; i < m_charFormats.size(); ++i)
        if (CharFormat::Equals(*m_charFormats[i], format)) return static_cast<int>(i);
    // Indexes are 16-bit: a full table reuses its last entry rather than wrapping.
    if (m_charFormats.size() >= kMaxFormats) return static_cast<int>(kMaxFormats - 1);
    m_charFormats.push_back(std::make_unique<CharFormat>(format));
    m_charFormats.back()->InvalidateMetrics();
    return static_cast<int>(m_charFormats.size() - 1);
}

int RichEdit::InternParaFormat(const ParaFormat& format) {
    for (size_t i = 0; i < m_paraFormats.size(); ++i)
        if (m_paraFormats[i] == format) return static_cast<int>(i);
    if (m_paraFormats.size() >= kMaxFormats) return static_cast<int>(kMaxFormats - 1);
    m_paraFormats.push_back(format);
    return static_cast<int>(m_paraFormats.size() - 1);
}

uint16_t RichEdit::CharAt(int64_t i) const {
    if (i < 0 || i >= m_textLength) return 0;
    int line = 0, offset = 0;
    FindLine(i, &line, &offset);
    if (line < 0 || line >= lineCount()) return 0;
    return m_lines[static_cast<size_t>(line)]->chars[static_cast<size_t>(offset)].code;
}

int RichEdit::GetLineIndexOfChar(int64_t i) const {
    if (i < 0 || i >= m_textLength) return -1;
    int64_t position = 0;
    for (int l = 0; l < lineCount(); ++l) {
        position += m_lines[static_cast<size_t>(l)]->count();
        if (i < position) return l;
    }
    return -1;
}

int64_t RichEdit::GetLineOffset(int line) const {
    if (line < 0 || line >= lineCount()) return -1;
    int64_t position = 0;
    for (int l = 0; l < line; ++l) position += m_lines[static_cast<size_t>(l)]->count();
    return position;
}

int RichEdit::GetLineLength(int line) const {
    return line >= 0 && line < lineCount() ? m_lines[static_cast<size_t>(line)]->count() : 0;
}

std::u16string RichEdit::GetLineText(int line) const {
    std::u16string text;
    if (line < 0 || line >= lineCount()) return text;
    for (const CharRecord& record : m_lines[static_cast<size_t>(line)]->chars) text.push_back(record.code);
    size_t end = text.size();
    while (end > 0 && IsParagraphChar(text[end - 1])) --end;
    if (end != text.size()) {
        text.resize(end);
        text.push_back(kCarriageReturn);
    }
    return text;
}

int64_t RichEdit::GetParagraphStart(int64_t i) const {
    if (i < 0 || i > m_textLength) return -1;
    int64_t p = i;
    while (p > 0 && !IsParagraphChar(CharAt(p - 1))) --p;
    return p;
}

int64_t RichEdit::GetParagraphEnd(int64_t i) const {
    if (i < 0 || i > m_textLength) return -1;
    int64_t p = i;
    while (p < m_textLength && !IsParagraphChar(CharAt(p))) ++p;
    return p;
}

int64_t RichEdit::GetParagraphLength(int64_t i) const {
    int64_t start = GetParagraphStart(i);
    if (start < 0) return -1;
    int64_t end = GetParagraphEnd(i);
    return (end < m_textLength ? end + 1 : end) - start;
}

void RichEdit::FindLine(int64_t i, int* line, int* offset) const {
    i = std::clamp<int64_t>(i, 0, m_textLength);
    if (i == m_textLength) {
        // Appending is the common case: no walk from the top.
        int last = lineCount() - 1;
        const EditLine& l = *m_lines[static_cast<size_t>(last)];
        if (l.EndsParagraph()) {
            *line = last + 1;
            *offset = 0;
        } else {
            *line = last;
            *offset = l.count();
        }
        return;
    }
    int64_t position = 0;
    for (int l = 0; l < lineCount(); ++l) {
        int n = m_lines[static_cast<size_t>(l)]->count();
        if (i < position + n) {
            *line = l;
            *offset = static_cast<int>(i - position);
            return;
        }
        position += n;
    }
    *line = lineCount() - 1;
    *offset = GetLineLength(*line);
}

int64_t RichEdit::GetTextIndex(int line, int offset) const {
    if (line >= lineCount()) return m_textLength;
    if (line < 0) return 0;
    const EditLine& l = *m_lines[static_cast<size_t>(line)];
    int length = l.count();
    while (length > 0 && IsParagraphChar(l.chars[static_cast<size_t>(length - 1)].code)) --length;
    return GetLineOffset(line) + std::clamp(offset, 0, length);
}
