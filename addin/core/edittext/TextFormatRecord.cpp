#include "core/edittext/TextFormatRecord.h"

#include <algorithm>
#include <cmath>

#include "core/CharFormat.h"
#include "core/edittext/RichEdit.h"

namespace {

constexpr int32_t kMaxHeight = 2540;
constexpr int32_t kMinHeight = 20;
constexpr int kTwips = 20;

// One property of a merge: stored when undefined, undefined and mixed for good when it differs.
template <class T>
void Merge(TextFormatRecord& r, uint32_t bit, T& field, const T& value, uint32_t& mixed, bool equal) {
    if ((mixed & bit) != 0) return;
    if (!r.Has(bit)) {
        field = value;
        r.defined |= bit;
    } else if (!equal) {
        r.defined &= ~bit;
        mixed |= bit;
    }
}

template <class T>
void Merge(TextFormatRecord& r, uint32_t bit, T& field, const T& value, uint32_t& mixed) {
    Merge(r, bit, field, value, mixed, field == value);
}

}  // namespace

void TextFormatRecord::MergeCharFormat(const CharFormat& f, int version, uint32_t& mixed) {
    std::string name = version >= 6 ? f.font->utf8Name().c_str() : f.font->legacyName().c_str();
    Merge(*this, kFont, font, name, mixed);
    std::string link = f.url.c_str();
    Merge(*this, kUrl, url, link, mixed);
    std::string window = f.target;
    Merge(*this, kTarget, target, window, mixed);
    bool on = (f.styleFlags & CharFormat::kBold) != 0;
    Merge(*this, kBold, bold, on, mixed);
    on = (f.styleFlags & CharFormat::kItalic) != 0;
    Merge(*this, kItalic, italic, on, mixed);
    on = (f.styleFlags & CharFormat::kUnderline) != 0;
    Merge(*this, kUnderline, underline, on, mixed);
    on = (f.styleFlags & CharFormat::kKerning) != 0;
    Merge(*this, kKerning, kerning, on, mixed);
    double spacing = f.letterSpacing / 20.0;
    Merge(*this, kLetterSpacing, letterSpacing, spacing, mixed, letterSpacing == spacing);
    int32_t points = f.height < 0 ? f.height / -kTwips : static_cast<int32_t>(static_cast<uint32_t>(f.height) / 10);
    Merge(*this, kSize, size, points, mixed);
    uint32_t rgb = f.colour & 0xFFFFFF;
    Merge(*this, kColor, color, rgb, mixed);
}

void TextFormatRecord::MergeParaFormat(const ParaFormat& p, uint32_t& mixed) {
    int32_t value = p.align;
    Merge(*this, kAlign, align, value, mixed);
    auto length = [&](uint32_t bit, int32_t& field, int twips) {
        int32_t pixels = twips / kTwips;
        Merge(*this, bit, field, pixels, mixed, field * kTwips == twips || field == pixels);
    };
    length(kLeftMargin, leftMargin, p.leftMargin);
    length(kRightMargin, rightMargin, p.rightMargin);
    length(kIndent, indent, p.indent);
    length(kLeading, leading, p.leading);
    length(kBlockIndent, blockIndent, p.blockIndent);
    bool on = p.bullet;
    Merge(*this, kBullet, bullet, on, mixed);
    std::vector<uint32_t> stops = p.tabStops;
    Merge(*this, kTabStops, tabStops, stops, mixed);
}

void TextFormatRecord::ReadRange(RichEdit& field, int64_t begin, int64_t end) {
    begin = std::clamp<int64_t>(begin, 0, field.textLength());
    end = std::clamp<int64_t>(end, 0, field.textLength());
    if (begin >= end) return;
    uint32_t mixed = 0;
    int lastChar = -1, lastPara = -1;
    int version = field.GetVersion();
    for (const CharRecord& r : field.GetCharRecords(begin, end)) {
        if (r.code == 0) break;
        if (r.format != lastChar) {
            const CharFormat* f = field.GetCharFormat(r.format);
            if (f == nullptr) break;
            MergeCharFormat(*f, version, mixed);
            lastChar = r.format;
        }
        if (r.paraFormat != lastPara) {
            const ParaFormat* p = field.GetParaFormat(r.paraFormat);
            if (p == nullptr) break;
            MergeParaFormat(*p, mixed);
            lastPara = r.paraFormat;
        }
    }
}

void TextFormatRecord::LoadCharFormat(const CharFormat& format, int version) {
    defined &= ~kCharacterProperties;
    uint32_t mixed = 0;
    MergeCharFormat(format, version, mixed);
}

void TextFormatRecord::ReadNewTextFormat(RichEdit& field) {
    LoadCharFormat(field.currentFormat(), field.GetVersion());
    const ParaFormat& p = field.currentParaFormat();
    align = p.align;
    leftMargin = p.leftMargin / kTwips;
    rightMargin = p.rightMargin / kTwips;
    indent = p.indent / kTwips;
    leading = p.leading / kTwips;
    blockIndent = p.blockIndent / kTwips;
    bullet = p.bullet;
    tabStops = p.tabStops;
    defined |= kParagraphProperties;
}

void TextFormatRecord::ApplyToCharFormat(CharFormat& f, int version, int runningVersion, SizeLimit limit) const {
    if (Has(kFont) && !font.empty()) f.SetFace(font.c_str(), version);
    if (Has(kSize)) {
        int64_t t = static_cast<int64_t>(size) * kTwips;
        const bool limited = limit == SizeLimit::kByVersion ? runningVersion <= 11 : limit == SizeLimit::kLimited;
        if (limited) t = std::min<int64_t>(t, kMaxHeight);
        t = std::clamp<int64_t>(t, kMinHeight, 1 << 24);
        f.height = -static_cast<int32_t>(t);
        f.InvalidateMetrics();
    }
    auto flag = [&f](bool has, bool on, uint32_t bit) {
        if (has) f.styleFlags = on ? f.styleFlags | bit : f.styleFlags & ~bit;
    };
    flag(Has(kBold), bold, CharFormat::kBold);
    flag(Has(kItalic), italic, CharFormat::kItalic);
    flag(Has(kUnderline), underline, CharFormat::kUnderline);
    flag(Has(kKerning), kerning, CharFormat::kKerning);
    if (Has(kLetterSpacing) && std::isfinite(letterSpacing) && std::fabs(letterSpacing) < 1e6) {
        f.letterSpacing = static_cast<int32_t>(std::nearbyint(letterSpacing * kTwips));
        f.InvalidateMetrics();
    }
    if (Has(kColor)) f.colour = color | 0xFF000000u;
    if (Has(kUrl) && (!url.empty() || version >= 7)) f.SetURL(url.c_str(), version > 7);
    if (Has(kTarget) && (!target.empty() || version >= 7)) f.SetTarget(target.c_str());
}

void TextFormatRecord::ApplyToParaFormat(ParaFormat& p) const {
    if (Has(kAlign)) p.align = align;
    if (Has(kLeftMargin)) p.leftMargin = leftMargin * kTwips;
    if (Has(kRightMargin)) p.rightMargin = rightMargin * kTwips;
    if (Has(kIndent)) p.indent = indent * kTwips;
    if (Has(kLeading)) p.leading = leading * kTwips;
    if (Has(kBlockIndent)) p.blockIndent = blockIndent * kTwips;
    if (Has(kTabStops)) p.tabStops = tabStops;
    if (Has(kBullet)) p.bullet = bullet;
}

void TextFormatRecord::ApplyToRange(RichEdit& field, int64_t begin, int64_t end, SizeLimit limit) const {
    begin = std::clamp<int64_t>(begin, 0, field.textLength());
    end = std::clamp<int64_t>(end, 0, field.textLength());
    if (begin >= end) return;
    int version = field.GetVersion();
    std::vector<CharRecord> records = field.GetCharRecords(begin, end);
    int lastChar = -1, lastPara = -1;
    uint16_t newChar = 0, newPara = 0;
    for (CharRecord& r : records) {
        if (r.code == 0) break;
        if (r.format != lastChar) {
            const CharFormat* f = field.GetCharFormat(r.format);
            if (f == nullptr) break;
            CharFormat copy = *f;
            ApplyToCharFormat(copy, version, version, limit);
            lastChar = r.format;
            newChar = static_cast<uint16_t>(field.InternCharFormat(copy));
        }
        if (r.paraFormat != lastPara) {
            const ParaFormat* p = field.GetParaFormat(r.paraFormat);
            if (p == nullptr) break;
            ParaFormat copy = *p;
            ApplyToParaFormat(copy);
            lastPara = r.paraFormat;
            newPara = static_cast<uint16_t>(field.InternParaFormat(copy));
        }
        r.format = newChar;
        r.paraFormat = newPara;
    }
    field.SetCharRecords(begin, records);
    int line = 0, offset = 0;
    field.FindLine(begin, &line, &offset);
    field.InvalidateMetrics();
    field.Relayout(std::max(line - 1, 0), 0);
}

void TextFormatRecord::ApplyAsNewTextFormat(RichEdit& field, SizeLimit limit) const {
    int version = field.GetVersion();
    ApplyToCharFormat(field.currentFormat(), version, version, limit);
    ApplyToParaFormat(field.currentParaFormat());
}
