#include "core/device/Device.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/PlayerTrace.h"

namespace {

constexpr int kSnapTwips = 20;
constexpr size_t kMetricsBytes = 6;

// Codes the glyph renderer does not fit: spaces of every width and the invisible ones.
bool IsBlank(uint16_t c) {
    return c == 0x0020 || c == 0x00A0 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000 ||
           c == 0xFEFF;
}

uint32_t ReadLE(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

}  // namespace

void Device::Lock(void* target) {
    if (target != nullptr) m_targetCanvas = target;
    if (m_lockCount++ == 0) {
        m_clipped = false;
        m_mode = m_owner != nullptr && m_owner->UsesEmbeddedFonts() ? kInternalMode : kPlatformMode;
        if (m_mode == kPlatformMode) PlatformLock(target);
    }
    if (m_lockCount >= kSuspiciousLockCount)
        PlayerTrace("Suspiciously high lock count.  Is Lock/PlatformUnlock unbalanced?\n");
}

bool Device::EndLock() {
    if (m_lockCount == 0) return false;
    return --m_lockCount == 0;
}

void Device::PlatformUnlock() {
    if (!EndLock()) return;
    // The selection names a format that may not outlive the lock.
    m_selected = nullptr;
    m_fontSelected = false;
    if (m_mode != kPlatformMode) return;
    PlatformRestore();
    m_targetCanvas = nullptr;
    m_fontSelected = false;
    m_selected = nullptr;
    m_mode = kUnlocked;
}

void Device::AssertLocked() const {
    if (m_lockCount == 0) ZORVEL_ASSERT_FAILED();
}

double Device::MeasureText(const uint16_t* chars, int count, DeviceGlyphFit* fit, double startX,
                           const uint16_t* nextChar, int16_t* outLastKern) {
    AssertLocked();
    if (outLastKern != nullptr) *outLastKern = 0;
    if (chars == nullptr || count <= 0) return 0;
    if (m_mode == kInternalMode) return MeasureEmbedded(chars, count, fit, startX, nextChar, outLastKern);
    return PlatformMeasureText(chars, count);
}

void Device::GetFontMetrics(int* ascent, int* descent, int* middle) {
    AssertLocked();
    if (m_mode == kInternalMode) {
        EmbeddedMetrics(ascent, descent, middle);
        return;
    }
    PlatformGetFontMetrics(ascent, descent, middle);
}

void Device::SelectFont(CharFormat& format, int version) {
    if (m_fontSelected && m_selected != nullptr && CharFormat::Equals(*m_selected, format)) return;
    if (m_mode != kInternalMode) PlatformSelectFont(format, version);
    m_selected = &format;
    m_fontSelected = true;
}

void Device::ReportMetrics(int32_t metrics[3]) {
    int ascent = 0, descent = 0, middle = 0;
    GetFontMetrics(&ascent, &descent, &middle);
    metrics[0] = ascent;
    metrics[1] = descent;
    metrics[2] = middle;
}

void Device::DrawText(const uint16_t* chars, int count, uint32_t color, int x, int y) {
    AssertLocked();
    if (chars == nullptr || count <= 0 || m_mode != kPlatformMode) return;
    PlatformDrawText(chars, count, color, x, y);
}

void Device::FillRect(int xmin, int ymin, int xmax, int ymax, uint32_t color) {
    if (m_mode == kPlatformMode) PlatformFillRect(xmin, ymin, xmax, ymax, color);
}

void Device::DrawFrame(int xmin, int ymin, int xmax, int ymax, uint32_t borderColor, uint32_t backgroundColor,
                       bool drawBorder, bool drawBackground) {
    if (!drawBorder && !drawBackground) return;
    if (drawBackground) FillRect(xmin, ymin, xmax, ymax, backgroundColor);
    if (drawBorder) {
        DrawLine(xmin, ymin, xmax, ymin, borderColor);
        DrawLine(xmax, ymin, xmax, ymax, borderColor);
        DrawLine(xmax, ymax, xmin, ymax, borderColor);
        DrawLine(xmin, ymax, xmin, ymin, borderColor);
    }
}

const EmbeddedFont* Device::FindEmbeddedFont(size_t* codeTableOffset) {
    *codeTableOffset = 0;
    if (m_owner == nullptr || m_selected == nullptr) return nullptr;
    const EmbeddedFont* font = m_owner->FindFont(*m_selected);
    if (font == nullptr || font->tag == EmbeddedFont::kTagOutlines || !font->hasLayout || font->glyphCount < 0)
        return nullptr;
    int entry = font->wideOffsets ? 4 : 2;
    size_t at = static_cast<size_t>(font->glyphCount) * static_cast<size_t>(entry);
    if (font->data == nullptr || at + static_cast<size_t>(entry) > font->length) {
        m_owner->Abort();
        return nullptr;
    }
    uint32_t offset = ReadLE(font->data + at, entry);
    if ((font->wideOffsets && (offset & 0x80000000u) != 0) || offset > font->length) {
        m_owner->Abort();
        return nullptr;
    }
    *codeTableOffset = offset;
    return font;
}

uint16_t Device::FindGlyph(const EmbeddedFont* font, size_t codeTableOffset, uint16_t code) {
    if (font == nullptr || font->tag == EmbeddedFont::kTagOutlines || font->glyphCount <= 0) return kNoGlyph;
    size_t width = font->wideCodes ? 2 : 1;
    if (codeTableOffset + width * static_cast<size_t>(font->glyphCount) > font->length) return kNoGlyph;
    const uint8_t* table = font->data + codeTableOffset;
    int lo = 0, hi = font->glyphCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        uint32_t c = ReadLE(table + static_cast<size_t>(mid) * width, static_cast<int>(width));
        if (c == code) return static_cast<uint16_t>(mid);
        if (c < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return kNoGlyph;
}

std::vector<uint16_t> Device::MapCharsToGlyphs(const EmbeddedFont* font, size_t codeTableOffset, const uint16_t* chars,
                                               int count) {
    std::vector<uint16_t> glyphs;
    if (font == nullptr || chars == nullptr || count <= 0) return glyphs;
    glyphs.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) glyphs.push_back(FindGlyph(font, codeTableOffset, chars[i]));
    return glyphs;
}

double Device::MeasureEmbedded(const uint16_t* chars, int count, DeviceGlyphFit* fit, double startX,
                               const uint16_t* nextChar, int16_t* outLastKern) {
    size_t offset = 0;
    const EmbeddedFont* font = FindEmbeddedFont(&offset);
    if (font == nullptr || m_selected == nullptr) return 0;
    size_t codes = static_cast<size_t>(font->glyphCount) * (font->wideCodes ? 2 : 1);
    size_t advances = offset + codes + kMetricsBytes;
    if (advances + 2 * static_cast<size_t>(font->glyphCount) > font->length) {
        m_owner->Abort();
        return 0;
    }
    int version = m_owner->GetVersion();
    const EmbeddedFont::KerningTable* pairs = version >= 8 ? GetKerningTable(font) : nullptr;
    const bool kerning = pairs != nullptr;
    int letterSpacing = version >= 8 ? GetLetterSpacing() : 0;
    bool snap = version >= 7 && font->smallText;
    int64_t size = std::abs(static_cast<int64_t>(GetFontHeight()));
    int64_t em = font->em();
    const std::vector<uint16_t> glyphs = MapCharsToGlyphs(font, offset, chars, count);
    // The kerning adjustment of a character with the one after it, in font units.
    auto kernOf = [&](int i) -> int64_t {
        const uint16_t* next = i + 1 < count ? &chars[i + 1] : nextChar;
        if (!kerning || next == nullptr) return 0;
        auto it = pairs->find(static_cast<uint32_t>(chars[i]) << 16 | *next);
        return it != pairs->end() ? it->second : 0;
    };
    // The glyph's advance in font units, its kerning pair's adjustment included.
    auto advanceOf = [&](int i, uint16_t glyph) {
        return static_cast<int16_t>(ReadLE(font->data + advances + 2u * glyph, 2)) + kernOf(i);
    };
    if (outLastKern != nullptr && glyphs[static_cast<size_t>(count) - 1] != kNoGlyph)
        *outLastKern = static_cast<int16_t>(-kernOf(count - 1) * size / em);
    if (fit != nullptr) {
        const auto height = static_cast<int32_t>(size);
        // The cache is keyed by the run's own codes: a run whose last character kerns with what
        // follows it is measured, never looked up or kept.
        const bool kernsOnward = kerning && nextChar != nullptr &&
                                 pairs->count(static_cast<uint32_t>(chars[count - 1]) << 16 | *nextChar) != 0;
        double known = 0;
        if (!kernsOnward && fit->FindWidth(*font, *m_selected, letterSpacing, height, chars, count, &known))
            return known;
        // Fitted advances are fractions of a twip: the sum stays unrounded.
        float width = 0;
        for (int i = 0; i < count; ++i) {
            const uint16_t glyph = glyphs[static_cast<size_t>(i)];
            if (glyph == kNoGlyph) continue;
            float advance = static_cast<float>(advanceOf(i, glyph)) * static_cast<float>(size) / static_cast<float>(em);
            // Blanks have no outline to fit, and glyph 0 is the font's missing-glyph box.
            if (glyph != 0 && !IsBlank(chars[i]))
                advance = static_cast<float>(
                    fit->FitAdvance(*font, *m_selected, chars[i], advance, startX + static_cast<double>(width)));
            float term = static_cast<float>(letterSpacing) + advance;
            if (snap) term = std::ceil(term / kSnapTwips) * kSnapTwips;
            width += term;
        }
        if (!kernsOnward) fit->KeepWidth(*font, *m_selected, letterSpacing, height, chars, count, width);
        return width;
    }
    double width = 0;
    for (int i = 0; i < count; ++i) {
        const uint16_t glyph = glyphs[static_cast<size_t>(i)];
        if (glyph == kNoGlyph) continue;
        int64_t term = letterSpacing + advanceOf(i, glyph) * size / em;
        if (snap && term % kSnapTwips != 0) term += kSnapTwips - ((term % kSnapTwips) + kSnapTwips) % kSnapTwips;
        width += static_cast<double>(term);
    }
    return width;
}

void Device::EmbeddedMetrics(int* ascent, int* descent, int* middle) {
    *ascent = *descent = *middle = 0;
    size_t offset = 0;
    const EmbeddedFont* font = FindEmbeddedFont(&offset);
    if (font == nullptr || m_selected == nullptr) return;
    size_t at = offset + static_cast<size_t>(font->glyphCount) * (font->wideCodes ? 2 : 1);
    if (at + 4 > font->length) {
        m_owner->Abort();
        return;
    }
    int64_t size = std::abs(static_cast<int64_t>(GetFontHeight()));
    *ascent = static_cast<int>(size * ReadLE(font->data + at, 2) / font->em());
    *descent = static_cast<int>(size * ReadLE(font->data + at + 2, 2) / font->em());
    *middle = (*ascent + *descent) / 2;
}
