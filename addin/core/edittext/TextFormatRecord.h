#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CharFormat;
class RichEdit;
struct ParaFormat;

// A set of optional character and paragraph properties: read from a range of a field (mixed
// values come out undefined) and applied to a range, to new text or to one format.
struct TextFormatRecord {
    enum Defined : uint32_t {
        kFont = 0x1,
        kSize = 0x2,
        kColor = 0x4,
        kBold = 0x8,
        kItalic = 0x10,
        kUnderline = 0x20,
        kUrl = 0x40,
        kTarget = 0x80,
        kAlign = 0x100,
        kLeftMargin = 0x200,
        kRightMargin = 0x400,
        kIndent = 0x800,
        kLeading = 0x1000,
        kBlockIndent = 0x2000,
        kTabStops = 0x4000,
        kBullet = 0x8000,
        kKerning = 0x20000,
        kLetterSpacing = 0x40000,
    };
    static constexpr uint32_t kCharacterProperties = 0x600FF;
    static constexpr uint32_t kParagraphProperties = 0xFF00;

    std::vector<uint32_t> tabStops;
    std::string font;  // UTF-8 from content version 6, the code page's bytes before
    int32_t size = 0;  // points
    uint32_t color = 0;
    std::string url;
    std::string target;
    bool bold = false, italic = false, underline = false;
    int32_t align = 0;
    int32_t leftMargin = 0, rightMargin = 0, indent = 0, blockIndent = 0, leading = 0;  // pixels
    bool bullet = false;
    uint32_t defined = 0;
    int32_t display = 0;
    bool kerning = false;
    double letterSpacing = 0;  // pixels

    bool Has(uint32_t bit) const { return (defined & bit) != 0; }
    void ReadRange(RichEdit& field, int64_t begin, int64_t end);
    void ReadNewTextFormat(RichEdit& field);
    void LoadCharFormat(const CharFormat& format, int version);
    // Sizes beyond 127 points: kept for content with the newer text-size behaviour, cut for
    // other content; without a script VM to say, kept above version 11.
    enum class SizeLimit : uint8_t { kByVersion, kLimited, kUnlimited };
    void ApplyToRange(RichEdit& field, int64_t begin, int64_t end, SizeLimit limit = SizeLimit::kByVersion) const;
    void ApplyAsNewTextFormat(RichEdit& field, SizeLimit limit = SizeLimit::kByVersion) const;
    // runningVersion decides the size limit when limit does not: above 11 sizes beyond 127 points are kept.
    void ApplyToCharFormat(CharFormat& format, int version, int runningVersion,
                           SizeLimit limit = SizeLimit::kByVersion) const;
    void ApplyToParaFormat(ParaFormat& format) const;

private:
    void MergeCharFormat(const CharFormat& format, int version, uint32_t& mixed);
    void MergeParaFormat(const ParaFormat& format, uint32_t& mixed);
};
