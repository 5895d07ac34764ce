#include "core/saffron/SaffronDrawState.h"

#include <cmath>

namespace {

constexpr float kFixedToFloat = 1.0f / 65536.0f;
constexpr int32_t kBoundsMargin = 60;

}  // namespace

bool SaffronIsHanOrHiragana(uint32_t code) {
    struct Range {
        uint32_t first, last;
    };
    // Han: the radicals, the ideographic marks, the unified ideographs and their extensions, and
    // the compatibility ideographs; then Hiragana.
    static constexpr Range kRanges[] = {
        {0x2E80, 0x2E99},   {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x3005, 0x3005},   {0x3007, 0x3007},
        {0x3021, 0x3029},   {0x3038, 0x303B},   {0x3041, 0x3096},   {0x309D, 0x309F},   {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF},   {0xF900, 0xFA6D},   {0xFA70, 0xFAD9},   {0x16FE2, 0x16FE3}, {0x16FF0, 0x16FF1},
        {0x1B001, 0x1B11F}, {0x1B132, 0x1B132}, {0x1B150, 0x1B152}, {0x1F200, 0x1F200}, {0x20000, 0x2A6DF},
        {0x2A700, 0x2EBEF}, {0x2EBF0, 0x2EE5D}, {0x2F800, 0x2FA1D}, {0x30000, 0x323AF},
    };
    for (const Range& r : kRanges)
        if (code >= r.first && code <= r.last) return true;
    return false;
}

SaffronDrawState::SaffronDrawState(SaffronContext& context, SaffronGlyphFill& glyphs, const SaffronMatrix& matrix,
                                   int32_t supersampling_, const TextLineGlyphRenderer& renderer, int movieVersion)
    : supersampling(supersampling_ > 0 ? supersampling_ : 1), m_context(context), m_glyphs(glyphs),
      m_renderer(renderer), m_movieVersion(movieVersion) {
    const float ma = static_cast<float>(matrix.a) * kFixedToFloat, mb = static_cast<float>(matrix.b) * kFixedToFloat;
    const float mc = static_cast<float>(matrix.c) * kFixedToFloat, md = static_cast<float>(matrix.d) * kFixedToFloat;
    const float ss = static_cast<float>(supersampling);
    scaleX = std::hypot(ma, mb) * 20.0f / ss;
    scaleY = std::hypot(mc, md) * 20.0f / ss;
    a = ma / ss, b = mb / ss, c = mc / ss, d = md / ss;
    tx = matrix.tx / supersampling, ty = matrix.ty / supersampling;
    // Glyph positions stand in raster rows, which run down: the turn is measured the same way, as
    // the renderer turns the glyph's x axis towards (cos, sin) of it.
    angle = std::atan2(b, a);
}

bool SaffronDrawState::UsesAdvanced(const TextLineGlyphRenderer& renderer, int32_t movieOverride, int movieVersion,
                                    int32_t supersampling) {
    return renderer.GetAntiAliasType(movieOverride, movieVersion) == TextLineGlyphRenderer::kAdvanced &&
           supersampling < 5;
}

int32_t SaffronDrawState::GetGlyphFill(RFill& fill, bool forceGrey) {
    lcd = m_context.lcdMode() == 1 ? 1 : 0;
    if (forceGrey || angle != 0) lcd = 0;
    if (fill.GlyphList() == nullptr || fill.type != (lcd != 0 ? RFill::kGlyphLcd : RFill::kGlyphGray))
        fill.SetType(lcd != 0 ? RFill::kGlyphLcd : RFill::kGlyphGray);
    m_glyphs.Attach(fill.GlyphList());
    return lcd;
}

SRECT SaffronDrawState::ComputeBounds(const SRECT& twips) const {
    SRECT out;
    if (SRECT::IsEmpty(twips)) return out;
    const float xs[2] = {static_cast<float>(twips.xmin - kBoundsMargin),
                         static_cast<float>(twips.xmax + kBoundsMargin)};
    const float ys[2] = {static_cast<float>(twips.ymin - kBoundsMargin),
                         static_cast<float>(twips.ymax + kBoundsMargin)};
    if (xs[0] > xs[1] || ys[0] > ys[1]) return out;
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (float x : xs)
        for (float y : ys) {
            const float dx = a * x + c * y + static_cast<float>(tx), dy = b * x + d * y + static_cast<float>(ty);
            x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
        }
    out.xmin = static_cast<int32_t>(std::floor(x0));
    out.ymin = static_cast<int32_t>(std::floor(y0));
    out.xmax = static_cast<int32_t>(std::ceil(x1));
    out.ymax = static_cast<int32_t>(std::ceil(y1));
    return out;
}

void SaffronDrawState::PlaceGlyph(SaffronFontSource& font, uint16_t glyphCode, uint32_t colour, int32_t height,
                                  int32_t px, int32_t py, SaffronGlyphPlacement* placement, CsmRow* row, float* emKey) {
    const float size = scaleY * static_cast<float>(height);
    const int32_t g = m_renderer.GetGridFitType();
    float glyphAngle = angle;
    if (g != 0 && std::fabs(glyphAngle) <= 0.001f) glyphAngle = 0;
    if (!font.csmChosen || font.csmGeneration != m_context.csmGeneration()) {
        font.csm = m_context.SelectCsmEntry(m_movieTable, font.name, font.style, font.cff, font.fallbackClass);
        font.csmGeneration = m_context.csmGeneration();
        font.csmChosen = true;
    }
    *row = m_context.ChooseRowFor(font.csm, m_movieOverride, colour, size / 20.0f, m_renderer.thickness,
                                  m_renderer.sharpness);

    float x = a * static_cast<float>(px) + c * static_cast<float>(py) + static_cast<float>(tx);
    float y = b * static_cast<float>(px) + d * static_cast<float>(py) + static_cast<float>(ty);
    const long degrees = std::lround(glyphAngle / 3.141f * 180.0f);
    const bool square = degrees % 90 == 0;
    const int quarterTurns = static_cast<int>(((degrees / 90) % 4 + 4) % 4);
    if (square) SaffronSnapPosition(font.cff, g, quarterTurns, &x, &y);

    SaffronGlyphPlacement& p = *placement;
    p = SaffronGlyphPlacement{};
    p.colour = colour;
    p.font = &font;
    p.angle = glyphAngle;
    p.scaleX = scaleX;
    p.scaleY = scaleY;
    p.lcd = static_cast<uint8_t>(lcd == 1 ? 1 : 0);
    p.gridFit = static_cast<uint8_t>(g);
    if (g == 1 && m_movieVersion >= 10 && glyphAngle == 0 && SaffronIsHanOrHiragana(glyphCode)) p.gridFit = 3;
    p.glyphCode = glyphCode;
    p.fontDigest = font.digest;
    p.x = x;
    // The distance-field layout takes the raster's row, which runs down.
    p.y = y;
    p.size = static_cast<int16_t>(std::clamp<long>(std::lround(static_cast<double>(height) / 5.0), 0, INT16_MAX));

    *emKey = 0;
    if (font.cff) {
        *emKey = 1024;
        if (g == 1 || g == 2) {
            const float quarters = static_cast<float>(p.size) * 0.25f;
            if (square && quarterTurns % 2 == 0)
                *emKey = quarters * scaleY;
            else if (square)
                *emKey = quarters * scaleX;
        }
    }
}

bool SaffronDrawState::DrawGlyph(SaffronFontSource& font, GlyphFillData* list, uint16_t glyphCode, uint32_t colour,
                                 int32_t height, int32_t px, int32_t py, bool boundsOnly) {
    SaffronGlyphPlacement p;
    CsmRow row;
    float emKey = 0;
    PlaceGlyph(font, glyphCode, colour, height, px, py, &p, &row, &emKey);
    if (boundsOnly || list == nullptr) return m_glyphs.Layout(p, row, &font, emKey);
    return m_glyphs.Add(list, p, row, &font, emKey);
}

bool SaffronDrawState::FitGlyph(SaffronFontSource& font, uint16_t glyphCode, int32_t height, int32_t px, int32_t py,
                                float* scale, float* shift) {
    SaffronGlyphPlacement p;
    CsmRow row;
    float emKey = 0;
    // The cutoffs do not move the glyph: any colour measures the same.
    PlaceGlyph(font, glyphCode, 0, height, px, py, &p, &row, &emKey);
    return m_glyphs.Fit(p, row, &font, emKey, scale, shift);
}
