#include "core/saffron/SaffronGlyphFill.h"

#include <cmath>
#include <cstring>

#include "platform/PlayerTrace.h"

struct SaffronGlyphFill::Held {
    GlyphImage image;
    const DfImage* source;  // one reference, dropped with the last use
    std::vector<uint32_t> words;
    int32_t uses;
};

namespace {

uint32_t Premultiplied(uint32_t argb) {
    const uint32_t a = argb >> 24;
    auto channel = [a](uint32_t v) { return (v * a + 127) / 255; };
    return a << 24 | channel((argb >> 16) & 0xFF) << 16 | channel((argb >> 8) & 0xFF) << 8 | channel(argb & 0xFF);
}

int32_t Fixed(float v) { return static_cast<int32_t>(std::lround(static_cast<double>(v) * 65536.0)); }

}  // namespace

SaffronGlyphFill::SaffronGlyphFill(SaffronContext& context, GlyphCacheLock& lock, int runningVersion, int movieVersion)
    : m_context(context), m_lock(lock), m_runningVersion(runningVersion), m_movieVersion(movieVersion) {}

SaffronGlyphFill::~SaffronGlyphFill() {
    // A fill whose cache was never freed still holds its images.
    m_lock.Lock();
    for (auto& [source, held] : m_held) {
        DfImageFree(const_cast<DfImage*>(source));
        delete held;
    }
    m_held.clear();
    m_byImage.clear();
    m_lock.Unlock();
}

GlyphRenderSettings SaffronGlyphFill::SettingsOf(const CsmRow& row) {
    GlyphRenderSettings s;
    s.size = row.fontSize;
    s.mode = row.colorType;
    s.values[0] = row.insideCutoff;
    s.values[1] = row.outsideCutoff;
    s.values[2] = row.one;
    s.values[3] = row.effectiveInside;
    s.values[4] = row.effectiveOutside;
    return s;
}

CsmRow SaffronGlyphFill::RowOf(const GlyphRenderSettings& s) {
    return CsmRow{s.size, s.mode, s.values[0], s.values[1], s.values[2], s.values[3], s.values[4]};
}

void SaffronGlyphFill::Attach(GlyphFillData* list) {
    if (list == nullptr) return;
    list->renderer = this;
    list->cacheLock = &m_lock;
}

bool SaffronGlyphFill::Add(GlyphFillData* list, const SaffronGlyphPlacement& placement, const CsmRow& row,
                           const SaffronFontSource* font) {
    return font != nullptr && Add(list, placement, row, font, font->emKey);
}

bool SaffronGlyphFill::Layout(const SaffronGlyphPlacement& placement, const CsmRow& row, const SaffronFontSource* font,
                              float emKey) {
    SaffronGlyphPlacement laid = placement;
    laid.image = nullptr;
    return LayOut(laid, row, font, emKey);
}

bool SaffronGlyphFill::LayOut(SaffronGlyphPlacement& placement, const CsmRow& row, const SaffronFontSource* font,
                              float emKey) {
    if (font == nullptr) return false;
    const SaffronImageRequest request{&placement, &row, m_runningVersion, m_movieVersion, emKey};
    const uint32_t code = placement.glyphCode;
    m_lock.Lock();
    const bool laid = SaffronLayoutGlyph(m_context, placement, request, [font, code](SaffronGlyphOutline* o) {
        return font->outline && font->outline(code, o);
    });
    m_lock.Unlock();
    return laid;
}

bool SaffronGlyphFill::Fit(const SaffronGlyphPlacement& placement, const CsmRow& row, const SaffronFontSource* font,
                           float emKey, float* scale, float* shift) {
    *scale = 1;
    *shift = 0;
    if (font == nullptr) return false;
    const SaffronImageRequest request{&placement, &row, m_runningVersion, m_movieVersion, emKey};
    const uint32_t code = placement.glyphCode;
    m_lock.Lock();
    const auto outline = [font, code](SaffronGlyphOutline* o) { return font->outline && font->outline(code, o); };
    const bool fitted = SaffronFitGlyph(m_context, placement, request, outline, scale, shift);
    m_lock.Unlock();
    return fitted;
}

bool SaffronGlyphFill::Add(GlyphFillData* list, const SaffronGlyphPlacement& placement, const CsmRow& row,
                           const SaffronFontSource* font, float emKey) {
    if (list == nullptr || font == nullptr || m_records.size() >= UINT32_MAX) return false;
    Record record{placement, font, emKey};
    record.placement.image = nullptr;
    // The rows come from the layout now: the list walks placements by their tops, so an image
    // must never start above the row it was recorded with.
    if (!LayOut(record.placement, row, font, emKey)) return false;
    GlyphPlacement p;
    p.glyph = static_cast<uint32_t>(m_records.size());
    p.font = font;
    p.originX = Fixed(placement.x);
    p.originY = Fixed(placement.y);
    p.top = -record.placement.y1;
    p.bottom = -record.placement.y0;
    p.left = p.right = 0;
    p.color = Premultiplied(placement.colour);
    p.contrastLevel = GlyphContrastLevel(p.color);
    m_records.push_back(record);
    list->AddGlyph(p, SettingsOf(row));
    return true;
}

void SaffronGlyphFill::RenderPlacement(GlyphFillData* list, GlyphPlacement* placement) {
    if (list == nullptr || placement == nullptr) return;
    if (placement->image != nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (placement->glyph >= m_records.size() || placement->settingsIndex >= list->settingsCount) return;
    const Record& record = m_records[placement->glyph];
    const CsmRow row = RowOf(list->Settings(placement->settingsIndex));
    const SaffronImageRequest request{&record.placement, &row, m_runningVersion, m_movieVersion, record.emKey};
    SaffronGlyphPlacement built = record.placement;
    const uint32_t code = built.glyphCode;
    const SaffronFontSource* font = record.font;
    const bool ok = SaffronBuildGlyphImage(m_context, built, request, [font, code](SaffronGlyphOutline* outline) {
        return font->outline && font->outline(code, outline);
    });
    if (!ok || built.image == nullptr) return;
    Held* held = Hold(built.image);
    placement->left = built.x0;
    placement->right = built.x1;
    placement->top = -built.y1;
    placement->bottom = -built.y0;
    placement->image = &held->image;
    // Distance-field coverage is composed as it is.
    placement->gammaBlend = 0;
}

SaffronGlyphFill::Held* SaffronGlyphFill::Hold(const DfImage* source) {
    if (auto it = m_held.find(source); it != m_held.end()) {
        Held* held = it->second;
        ++held->uses;
        DfImageFree(const_cast<DfImage*>(source));  // the held copy keeps its own reference
        return held;
    }
    auto* held = new Held{};
    held->source = source;
    held->uses = 1;
    const int32_t w = source->width, h = source->height;
    const size_t pixelBytes = source->kind == 1 ? 4 : 1;
    const size_t rowBytes = static_cast<size_t>(w) * pixelBytes;
    held->words.resize((rowBytes * static_cast<size_t>(h) + 3) / 4);
    auto* out = reinterpret_cast<uint8_t*>(held->words.data());
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(out + static_cast<size_t>(h - 1 - r) * rowBytes, source->pixels + static_cast<size_t>(r) * rowBytes,
                    rowBytes);
    held->image.width = source->width;
    held->image.height = source->height;
    held->image.pixels = held->words.data();
    m_held.emplace(source, held);
    m_byImage.emplace(&held->image, held);
    return held;
}

void SaffronGlyphFill::AddReady(GlyphFillData* list, SaffronGlyphPlacement placement) {
    if (list == nullptr || placement.image == nullptr) return;
    GlyphPlacement p;
    p.image = &Hold(placement.image)->image;
    p.left = placement.x0;
    p.right = placement.x1;
    p.top = -placement.y1;
    p.bottom = -placement.y0;
    p.font = placement.font;
    p.glyph = placement.glyphCode;
    p.color = Premultiplied(placement.colour);
    p.contrastLevel = placement.colourClass;
    p.lcdPhase = placement.phase;
    p.ready = 1;
    list->AddGlyph(p, GlyphRenderSettings{});
}

void SaffronGlyphFill::ReleaseImage(const GlyphImage* image) {
    auto it = m_byImage.find(image);
    if (it == m_byImage.end()) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    Held* held = it->second;
    if (--held->uses > 0) return;
    m_byImage.erase(it);
    m_held.erase(held->source);
    DfImageFree(const_cast<DfImage*>(held->source));
    delete held;
}
