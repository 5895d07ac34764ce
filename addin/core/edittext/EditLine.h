#pragma once

#include <cstdint>
#include <vector>

class RichEdit;

// One UTF-16 code unit of a text field with its character and paragraph format indexes.
struct CharRecord {
    uint16_t code;
    uint16_t format;
    uint16_t paraFormat;
};

constexpr uint16_t kCarriageReturn = 13;
constexpr uint16_t kLineFeed = 10;
inline bool IsParagraphChar(uint16_t c) { return c == kCarriageReturn || c == kLineFeed; }
inline bool IsHighSurrogate(uint16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(uint16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A paragraph's layout. Values compare field by field.
struct ParaFormat {
    std::vector<uint32_t> tabStops;  // pixels
    int align = 0;                   // 0 left, 1 right, 2 center, 3 justify
    // Per line number, the indents a floating inline image needs; at least one entry.
    std::vector<uint16_t> leftImageIndents = {0};
    std::vector<uint16_t> rightImageIndents = {0};
    int leftMargin = 0;
    int rightMargin = 0;
    int indent = 0;
    int leading = 0;
    int blockIndent = 0;
    bool bullet = false;

    enum Align : int { kLeft = 0, kRight = 1, kCenter = 2, kJustify = 3 };
    // Tab stops from a comma-separated list of decimal numbers; other characters are skipped.
    void SetTabStops(const char* list);
    void ResetImageIndents();
    bool HasImageIndents() const;
    bool operator==(const ParaFormat& other) const = default;
};

// One laid-out line of a text field; its characters include its trailing paragraph character.
class EditLine {
public:
    explicit EditLine(RichEdit* owner) : m_owner(owner) {}

    // Inserts n records at position (clamped); with overtype replaces as many characters as are
    // inserted (a surrogate pair counts as one), never a paragraph character.
    void InsertChars(int position, const CharRecord* records, int n, bool overtype);
    void RemoveChars(int position, int n);
    void InvalidateMetrics() { metricsValid = false; }

    int count() const { return static_cast<int>(chars.size()); }
    bool EndsParagraph() const { return !chars.empty() && IsParagraphChar(chars.back().code); }

    std::vector<CharRecord> chars;
    bool metricsValid = false;
    int ascent = 0;
    int descent = 0;
    int leading = 0;
    int height = 0;

private:
    void Changed(int64_t delta);
    RichEdit* m_owner;
};
