#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>

#include "core/edittext/RichEdit.h"

namespace {

struct KeyBinding {
    int code;
    int mask;
    const char* command;
};

// Searched in order; the first row with equal code and mask wins.
// clang-format off
constexpr KeyBinding kKeyBindings[] = {
    {32, 0, "InsertSpace"}, {32, 4, "InsertSpace"}, {13, 0, "InsertNewline"}, {7, 0, "Clear"},
    {5, 0, "ToggleInsert"}, {9, 0, "Cut"}, {10, 0, "Copy"}, {11, 0, "Paste"}, {12, 0, "SelectAll"},
    {6, 0, "ForwardDelete"}, {6, 4, "ForwardDelete"}, {8, 0, "BackwardDelete"}, {8, 4, "BackwardDelete"},
    {1, 0, "MoveLeft"}, {1, 4, "MoveLeftAndModifySelection"}, {2, 0, "MoveRight"},
    {2, 4, "MoveRightAndModifySelection"}, {14, 0, "MoveUp"}, {14, 4, "MoveUpAndModifySelection"},
    {15, 0, "MoveDown"}, {15, 4, "MoveDownAndModifySelection"}, {16, 0, "MoveUpByPageAndModifyCaret"},
    {17, 0, "MoveDownByPageAndModifyCaret"}, {16, 4, "MovePageUpAndModifySelection"},
    {17, 4, "MovePageDownAndModifySelection"}, {32, 2, "InsertNonBreakingSpace"},
    {32, 6, "InsertNonBreakingSpace"}, {6, 2, "DeleteWordForward"}, {8, 2, "DeleteWordBackward"},
    {1, 2, "MoveWordLeft"}, {1, 6, "MoveWordLeftAndModifySelection"}, {2, 2, "MoveWordRight"},
    {2, 6, "MoveWordRightAndModifySelection"}, {1, 8, "MoveToBeginningOfLine"},
    {1, 12, "MoveToBeginningOfLineAndModifySelection"}, {2, 8, "MoveToEndOfLine"},
    {2, 12, "MoveToEndOfLineAndModifySelection"}, {1, 1, "MoveToBeginningOfLine"},
    {1, 5, "MoveToBeginningOfLineAndModifySelection"}, {2, 1, "MoveToEndOfLine"},
    {2, 5, "MoveToEndOfLineAndModifySelection"}, {14, 2, "MoveBackwardAndToBeginningOfParagraph"},
    {14, 6, "MoveToBeginningOfParagraphAndModifySelection"}, {15, 2, "MoveForwardAndToEndOfParagraph"},
    {15, 6, "MoveToEndOfParagraphAndModifySelection"}, {14, 8, "MoveToBeginningOfDocument"},
    {14, 12, "MoveToBeginningOfDocumentAndModifySelection"}, {15, 8, "MoveToEndOfDocument"},
    {15, 12, "MoveToEndOfDocumentAndModifySelection"}, {3, 0, "MoveToBeginningOfDocument"},
    {3, 4, "MoveToBeginningOfDocumentAndModifySelection"}, {4, 0, "MoveToEndOfDocument"},
    {4, 4, "MoveToEndOfDocumentAndModifySelection"},
};
// clang-format on

constexpr uint16_t kSpaceChar = 32;
constexpr uint16_t kHyphenChar = '-';
// A typed code point above the basic plane goes in as a surrogate pair.
constexpr uint32_t kFirstSupplementary = 0x10000;
constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr uint32_t kHighSurrogate = 0xD800;
constexpr uint32_t kLowSurrogate = 0xDC00;

bool IsWordSpace(uint16_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

uint16_t OtherCase(uint16_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>(c + 32);
    if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(c - 32);
    return c;
}

// The characters a restrict string admits: "^" first starts from the full set, "\" escapes,
// "^" toggles adding and removing, "-" makes a range.
std::unique_ptr<std::bitset<65536>> BuildRestrictSet(const std::u16string& text) {
    auto set = std::make_unique<std::bitset<65536>>();
    size_t i = 0;
    bool adding = true;
    if (!text.empty() && text[0] == u'^') {
        set->set();
        adding = false;
        i = 1;
    }
    int previous = -1;
    while (i < text.size()) {
        char16_t c = text[i++];
        if (c == u'\\' && i < text.size()) {
            c = text[i++];
        } else if (c == u'^') {
            adding = !adding;
            previous = -1;
            continue;
        } else if (c == u'-' && previous >= 0 && i < text.size()) {
            char16_t last = text[i++];
            if (last == u'\\' && i < text.size()) last = text[i++];
            for (int k = previous; k <= static_cast<int>(last); ++k) set->set(static_cast<size_t>(k), adding);
            previous = -1;
            continue;
        }
        set->set(c, adding);
        previous = c;
    }
    return set;
}

}  // namespace

bool& RichEdit::InsertMode() {
    static bool insertMode = true;
    return insertMode;
}

void RichEdit::SetSelection(int64_t begin, int64_t end, bool noScroll) {
    m_selBegin = std::clamp<int64_t>(begin, 0, m_textLength);
    m_selEnd = std::clamp<int64_t>(end, 0, m_textLength);
    if (!m_keepCaretX) {
        int line = 0, offset = 0;
        FindLine(m_selEnd, &line, &offset);
        m_caretX = GetCharX(std::min(line, lineCount() - 1), line >= lineCount() ? 0 : offset, nullptr, false);
    }
    m_keepCaretX = false;
    if (!noScroll) ScrollToCaret();
    ReportScroll();
}

void RichEdit::TakeCaretFormat() {
    constexpr int kCharAtEndVersion = 7;
    constexpr int kParagraphFormatVersion = 9;
    const int version = GetVersion();
    const int64_t end = m_selEnd;
    bool before = false;
    if (version >= kParagraphFormatVersion) {
        int line = 0, offset = 0;
        FindLine(end, &line, &offset);
        before = offset != 0 && !(m_selBegin != m_selEnd && !m_dragging);
    } else if (version > kCharAtEndVersion) {
        before = m_dragging;
    }
    const int64_t at = before ? end - 1 : end;
    if (at < 0 || at >= m_textLength) return;
    const std::vector<CharRecord> records = GetCharRecords(at, at + 1);
    if (records.empty()) return;
    const CharFormat* format = GetCharFormat(records[0].format);
    if (format == nullptr) return;
    m_currentFormat = *format;
    if (version < kParagraphFormatVersion) return;
    if (const ParaFormat* paragraph = GetParaFormat(records[0].paraFormat)) m_paraFormat = *paragraph;
}

void RichEdit::RemoveRange(int64_t begin, int64_t end) {
    begin = std::clamp<int64_t>(begin, 0, m_textLength);
    end = std::clamp<int64_t>(end, 0, m_textLength);
    if (begin >= end) return;
    int firstLine = 0, firstOffset = 0, lastLine = 0, lastOffset = 0;
    FindLine(begin, &firstLine, &firstOffset);
    FindLine(end, &lastLine, &lastOffset);
    if (lastLine >= lineCount()) {
        lastLine = lineCount() - 1;
        lastOffset = GetLineLength(lastLine);
    }
    EditLine& first = *m_lines[static_cast<size_t>(firstLine)];
    if (firstLine == lastLine) {
        first.RemoveChars(firstOffset, lastOffset - firstOffset);
    } else {
        EditLine& last = *m_lines[static_cast<size_t>(lastLine)];
        std::vector<CharRecord> rest(last.chars.begin() + lastOffset, last.chars.end());
        first.RemoveChars(firstOffset, first.count() - firstOffset);
        DeleteLines(firstLine + 1, lastLine);
        first.InsertChars(first.count(), rest.data(), static_cast<int>(rest.size()), false);
    }
    Relayout(std::max(firstLine - 1, 0), 0);
}

void RichEdit::RemoveImages(int64_t first, int64_t last) {
    std::vector<InlineImage> kept;
    for (InlineImage& image : m_images) {
        if (image.position >= first && image.position < last) {
            if (m_imageHost && image.contentDepth >= 0) m_imageHost->RemoveImage(image);
            continue;
        }
        if (image.position >= last) image.position -= last - first;
        kept.push_back(std::move(image));
    }
    m_images = std::move(kept);
}

void RichEdit::DeleteRange(int64_t begin, int64_t end) {
    if (begin >= end) return;
    if (!m_images.empty()) RemoveImages(begin, end);
    RemoveRange(begin, end);
    Changed();
    if (!m_reading) UpdateVariable();
}

void RichEdit::InsertText(const char16_t* text, int64_t n, bool asUserInput, bool selectAfter) {
    DeviceLock lock(*m_device);
    std::unique_ptr<std::bitset<65536>> restrict;
    if (asUserInput && m_restrictOn) restrict = BuildRestrictSet(m_restrict);
    if (n < 0 || (n == 0 && GetVersion() <= 7)) return;
    if (asUserInput && IsReadOnly()) return;
    if (m_selBegin != m_selEnd) {
        int64_t start = std::min(m_selBegin, m_selEnd);
        DeleteRange(start, std::max(m_selBegin, m_selEnd));
        m_selBegin = m_selEnd = start;
    }
    int line = 0, offset = 0;
    FindLine(m_selEnd, &line, &offset);
    if (line >= lineCount()) InsertLine(lineCount());
    CharRecord record{0, static_cast<uint16_t>(InternCharFormat(m_currentFormat)),
                      static_cast<uint16_t>(InternParaFormat(m_paraFormat))};
    std::vector<CharRecord> records;
    records.reserve(static_cast<size_t>(n));
    bool embeddedTextKept = !asUserInput;
    for (int64_t i = 0; i < n; ++i) {
        uint16_t c = text[i];
        if (restrict != nullptr && !IsParagraphChar(c) && !restrict->test(c)) {
            if (restrict->test(OtherCase(c)))
                c = OtherCase(c);
            else
                continue;
        }
        (void)embeddedTextKept;
        record.code = c;
        records.push_back(record);
    }
    bool overtype = asUserInput && !InsertMode();
    if (asUserInput && m_maxChars > 0) {
        int64_t room = m_maxChars - m_textLength;
        if (overtype) room += std::min<int64_t>(GetLineLength(line) - offset, static_cast<int64_t>(records.size()));
        if (room <= 0) return;
        if (static_cast<int64_t>(records.size()) > room) records.resize(static_cast<size_t>(room));
    }
    if (records.empty()) return;
    EditLine& target = *m_lines[static_cast<size_t>(line)];
    int64_t before = m_textLength;
    target.InsertChars(offset, records.data(), static_cast<int>(records.size()), overtype);
    int64_t inserted = m_textLength - before;
    int64_t caret = m_selEnd + (overtype ? static_cast<int64_t>(records.size()) : inserted);
    for (InlineImage& image : m_images)
        if (image.position >= m_selEnd && !m_reading) image.position += inserted;
    Changed();
    if (!m_reading) {
        // Only the paragraph that changed is cut again.
        int first = line;
        while (first > 0 && !m_lines[static_cast<size_t>(first - 1)]->EndsParagraph()) --first;
        int last = line;
        while (last < lineCount() - 1 && !m_lines[static_cast<size_t>(last)]->EndsParagraph()) ++last;
        Relayout(std::max(first - 1, 0), lineCount() - 1 - last);
    } else if (target.EndsParagraph() || std::any_of(records.begin(), records.end(),
                                                     [](const CharRecord& r) { return IsParagraphChar(r.code); })) {
        // While HTML is read, text is appended; a paragraph character starts the next line so
        // that the whole field is cut once at the end.
        if (m_lines.back()->EndsParagraph()) InsertLine(lineCount());
    }
    m_selBegin = m_selEnd = caret;
    if (!m_reading) SetSelection(caret, caret, selectAfter);
    if (asUserInput) UpdateVariable();
}

int64_t RichEdit::WordStartBefore(int64_t p) const {
    while (p > 0 && (CharAt(p - 1) == kSpaceChar || CharAt(p - 1) == kHyphenChar || IsWordSpace(CharAt(p - 1))) &&
           (CanBreakAfter(p - 1) || IsParagraphChar(CharAt(p - 1))))
        --p;
    while (p > 0 && !CanBreakAfter(p - 1) && !IsParagraphChar(CharAt(p - 1))) --p;
    return p;
}

int64_t RichEdit::WordEndAfter(int64_t p) const {
    while (p < m_textLength && (CharAt(p) == kSpaceChar || CharAt(p) == kHyphenChar) && CanBreakAfter(p)) ++p;
    while (p < m_textLength && !CanBreakAfter(p) && !IsParagraphChar(CharAt(p))) ++p;
    if (p < m_textLength) ++p;
    return p;
}

bool RichEdit::TypeChar(uint32_t code, const std::function<bool(const std::u16string& text)>& listener) {
    if (IsReadOnly()) return true;
    std::u16string text;
    if (code >= kFirstSupplementary && code <= kLastCodePoint) {
        const uint32_t v = code - kFirstSupplementary;
        text = {static_cast<char16_t>(kHighSurrogate + (v >> 10)), static_cast<char16_t>(kLowSurrogate + (v & 0x3FF))};
    } else if (code != 0 && code < kFirstSupplementary) {
        text = {static_cast<char16_t>(code)};
    } else {
        return false;
    }
    if (listener && listener(text)) return true;
    InsertText(text, true);
    ScrollToCaret();
    return true;
}

bool RichEdit::KeyDown(int code, int modifiers) {
    for (const KeyBinding& binding : kKeyBindings)
        if (binding.code == code && binding.mask == modifiers) return ExecuteCommand(binding.command);
    return false;
}

bool RichEdit::ExecuteCommand(const char* name) {
    auto is = [name](const char* command) { return std::strcmp(name, command) == 0; };
    auto starts = [name](const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; };
    bool editable = !IsReadOnly();
    bool selectable = (m_flags & kNoSelect) == 0;
    bool extend = std::strstr(name, "AndModifySelection") != nullptr;
    int64_t lo = std::min(m_selBegin, m_selEnd);
    int64_t hi = std::max(m_selBegin, m_selEnd);
    bool hasSelection = lo != hi;
    auto typeChar = [this](char16_t c) { InsertText(&c, 1, true, false); };
    auto moveTo = [this, extend](int64_t p) { SetSelection(extend ? m_selBegin : p, p); };
    auto lineOfCaret = [this](int* line, int* offset) {
        FindLine(m_selEnd, line, offset);
        if (*line >= lineCount()) {
            *line = lineCount() - 1;
            *offset = GetLineLength(*line);
        }
    };
    if (is("InsertSpace") || is("InsertNonBreakingSpace")) {
        if (!editable) return false;
        typeChar(is("InsertSpace") ? u' ' : u'\u00A0');
        return true;
    }
    if (is("InsertNewline")) {
        if (!editable) return false;
        if ((m_flags & kMultiline) != 0) typeChar(u'\n');
        return true;
    }
    if (is("Clear")) {
        if (!hasSelection || !editable) return false;
        DeleteRange(lo, hi);
        SetSelection(lo, lo);
        return true;
    }
    if (is("ToggleInsert")) {
        if (!editable) return false;
        InsertMode() = !InsertMode();
        return true;
    }
    if (is("Copy") || is("Cut")) {
        if ((m_flags & kPassword) != 0 || !hasSelection) return false;
        if (is("Cut") && ((m_flags & kReadOnly) != 0 || HasStyleSheet())) return false;
        m_clipboard = GetTextUTF16(lo, hi);
        if (s_clipboard.write != nullptr) s_clipboard.write(m_clipboard, GetVersion());
        if (is("Cut") && editable) {
            DeleteRange(lo, hi);
            SetSelection(lo, lo);
        }
        return true;
    }
    if (is("Paste")) {
        if (!editable) return false;
        std::u16string text = s_clipboard.read != nullptr ? s_clipboard.read(GetVersion()) : m_clipboard;
        if (text.empty()) return false;
        text = PreparePaste(std::move(text), (m_flags & kMultiline) != 0, GetVersion());
        if (!text.empty()) InsertText(text, true);
        return true;
    }
    if (is("SelectAll")) {
        if (!selectable) return false;
        SetSelection(0, m_textLength);
        m_hscroll = 0;
        return true;
    }
    if (is("ForwardDelete") || is("BackwardDelete")) {
        if (!editable) return false;
        if (hasSelection) {
            DeleteRange(lo, hi);
        } else if (is("ForwardDelete")) {
            if (lo >= m_textLength) return true;
            hi = lo + (IsHighSurrogate(CharAt(lo)) && IsLowSurrogate(CharAt(lo + 1)) ? 2 : 1);
            DeleteRange(lo, hi);
        } else {
            if (lo == 0) return true;
            int64_t from = lo - (lo >= 2 && IsLowSurrogate(CharAt(lo - 1)) && IsHighSurrogate(CharAt(lo - 2)) ? 2 : 1);
            DeleteRange(from, lo);
            lo = from;
        }
        SetSelection(lo, lo);
        return true;
    }
    if (is("DeleteWordForward") || is("DeleteWordBackward")) {
        if (!editable) return false;
        int64_t from = is("DeleteWordForward") ? m_selBegin : WordStartBefore(m_selBegin);
        int64_t to = is("DeleteWordForward") ? WordEndAfter(m_selEnd) : m_selEnd;
        if (from > to) std::swap(from, to);
        DeleteRange(from, to);
        SetSelection(from, from);
        return true;
    }
    if (!selectable) return false;
    if (starts("MoveLeft") || starts("MoveRight")) {
        bool left = starts("MoveLeft");
        int64_t p = m_selEnd;
        if (hasSelection && !extend) {
            p = left ? lo : hi;
        } else if (left && p > 0) {
            p -= p >= 2 && IsLowSurrogate(CharAt(p - 1)) && IsHighSurrogate(CharAt(p - 2)) ? 2 : 1;
        } else if (!left && p < m_textLength) {
            p += IsHighSurrogate(CharAt(p)) && IsLowSurrogate(CharAt(p + 1)) ? 2 : 1;
        }
        moveTo(p);
        return true;
    }
    if (starts("MoveWordLeft")) {
        moveTo(WordStartBefore(m_selEnd));
        return true;
    }
    if (starts("MoveWordRight")) {
        int64_t p = WordEndAfter(m_selEnd);
        while (p < m_textLength && IsWordSpace(CharAt(p))) ++p;
        moveTo(p);
        return true;
    }
    if (starts("MoveUp") || starts("MoveDown") || starts("MovePage")) {
        bool up = starts("MoveUp") || starts("MovePageUp");
        int lines = std::strstr(name, "Page") != nullptr ? GetBottomScroll() : 1;
        int line = 0, offset = 0;
        lineOfCaret(&line, &offset);
        int target = std::clamp(line + (up ? -lines : lines), 0, lineCount() - 1);
        int64_t p;
        if (target == line && lines == 1) {
            p = up ? 0 : m_textLength;
            if (up && line > 0) p = m_selEnd;
            if (!up && line < lineCount() - 1) p = m_selEnd;
        } else {
            // The character at the remembered caret x on the target line.
            int n = GetLineLength(target);
            int best = 0;
            for (int k = 0; k <= n; ++k) {
                if (k == n && n > 0 &&
                    IsParagraphChar(m_lines[static_cast<size_t>(target)]->chars[static_cast<size_t>(n - 1)].code))
                    break;
                if (GetCharX(target, k, nullptr, false) <= m_caretX) best = k;
            }
            p = GetTextIndex(target, best);
        }
        int keptX = m_caretX;
        m_keepCaretX = true;
        moveTo(p);
        m_caretX = keptX;
        return true;
    }
    if (starts("MoveToBeginningOfLine") || starts("MoveToEndOfLine")) {
        int line = 0, offset = 0;
        lineOfCaret(&line, &offset);
        moveTo(starts("MoveToBeginningOfLine") ? GetTextIndex(line, 0) : GetTextIndex(line, GetLineLength(line)));
        return true;
    }
    if (is("MoveBackwardAndToBeginningOfParagraph") || starts("MoveToBeginningOfParagraph")) {
        int64_t p = m_selEnd;
        if (is("MoveBackwardAndToBeginningOfParagraph") && p > 0) --p;
        moveTo(GetParagraphStart(p));
        return true;
    }
    if (is("MoveForwardAndToEndOfParagraph") || starts("MoveToEndOfParagraph")) {
        int64_t p = m_selEnd;
        if (is("MoveForwardAndToEndOfParagraph") && p < m_textLength) ++p;
        moveTo(GetParagraphEnd(p));
        return true;
    }
    if (starts("MoveToBeginningOfDocument")) {
        moveTo(0);
        return true;
    }
    if (starts("MoveToEndOfDocument")) {
        moveTo(m_textLength);
        return true;
    }
    return false;
}

RichEdit::Clipboard RichEdit::s_clipboard;

std::u16string RichEdit::PreparePaste(std::u16string text, bool multiline, int version) {
    constexpr int kLoneReturnVersion = 13;
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!multiline) {
            if (c != u'\r' && c != u'\n') out += c;
        } else if (c == u'\r' && version >= kLoneReturnVersion && (i + 1 >= text.size() || text[i + 1] != u'\n')) {
            out += u'\n';
        } else {
            out += c;
        }
    }
    return out;
}
