#include "core/sdisplay/TextSObjectAdvancedGlyphs.h"

#include <cmath>

#include "core/Skelv_Support/TextSupport.h"
#include "core/raster/RFill.h"
#include "core/raster/RRaster.h"
#include "core/saffron/SaffronDrawState.h"
#include "core/saffron/SaffronLibraryGlyphs.h"
#include "core/saffron/SaffronMovieSettings.h"
#include "core/sdisplay/TextGlyphSettings.h"
#include "core/sdisplay/TextGlyphTarget.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sdisplay/TextSObjectFontSource.h"
#include "core/sobject/SObject.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvScaler.h"

namespace {

constexpr double kTwipsPerPixel = 20;
constexpr double kUnitsPerPixel = 2048;  // the text library's positions
constexpr double kFixedOne = 65536;
// Glyphs taller than this on the device (twips) are outlines: their images would be too large.
constexpr float kLargestGlyphTwips = 2000;
// Glyphs the text library rasterizes stay outlines above this many device pixels.
constexpr double kLargestLibraryGlyphPixels = 100;
constexpr int32_t kGreyRenderMode = 1, kLcdRenderMode = 2;
constexpr double kItalicShear = 0.2;

int32_t ToFixed(double v) { return static_cast<int32_t>(std::lround(v * kFixedOne)); }

uint32_t Transformed(const ColorTransform& cx, uint32_t argb) {
    uint16_t lanes[4] = {static_cast<uint16_t>(argb & 0xFF), static_cast<uint16_t>((argb >> 8) & 0xFF),
                         static_cast<uint16_t>((argb >> 16) & 0xFF), static_cast<uint16_t>(argb >> 24)};
    cx.ApplyToLanes(lanes, 1);
    return uint32_t{lanes[3]} << 24 | uint32_t{lanes[2]} << 16 | uint32_t{lanes[1]} << 8 | lanes[0];
}

// A run's turn as the map of its glyphs' own axes (y down) into the node's: the columns of
// (a, b, c, d) for x and y. The turns are those the device draws with.
struct Orientation {
    double a, b, c, d;
};
constexpr Orientation kOrientations[4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};

}  // namespace

bool LineMayUseGlyphRenderer(SObject* node, const DisplayRenderer& renderer, const RRaster& raster, const RFill* clip) {
    if (raster.aa >= 5) return false;
    return !AncestorMaskedByPixels(node, renderer, raster, clip);
}

GlyphRendererSink::GlyphRendererSink(GlyphRunSink* outlines, LineAdvancedGlyphs* glyphs, SObject* node,
                                     SkelvHostOps* ops, const GeomMatrix& matrix, const ColorTransform& cx, int32_t aa,
                                     bool perObject, bool needsGrey, std::vector<std::unique_ptr<RFill>>* fills)
    : m_outlines(outlines), m_glyphs(glyphs), m_node(node), m_ops(ops), m_matrix(matrix), m_cx(cx), m_aa(aa),
      m_perObject(perObject), m_needsGrey(needsGrey), m_version(node->GetDwzVersion()), m_fills(fills) {
    // The fills of the last drawing are gone (the caller freed them): their renderer may go too.
    if (m_glyphs->supportGeneration != TextSupportGeneration()) {
        m_glyphs->fonts.clear();
        m_glyphs->supportGeneration = TextSupportGeneration();
    }
    m_glyphs->renderer =
        std::make_unique<SaffronGlyphFill>(m_glyphs->caches->context, m_glyphs->caches->lock, m_version, m_version);
}

GlyphRendererSink::~GlyphRendererSink() {
    for (const Scaler& s : m_scalers)
        if (s.scaler != nullptr) SkelvScaler_Destroy(s.scaler);
    if (m_bitmap.pixels != nullptr) m_ops->Free(m_ops, m_bitmap.pixels);
}

SkelvScaler* GlyphRendererSink::ScalerOf(SkelvFont* font, bool lcd) {
    for (const Scaler& s : m_scalers)
        if (s.font == font && s.lcd == lcd) return s.scaler;
    SkelvError error = 0;
    SkelvScaler* scaler = SkelvScaler_Create(m_ops, &error, font, m_ops, lcd ? kLcdRenderMode : kGreyRenderMode, 0);
    if (scaler != nullptr && error != 0) {
        SkelvScaler_Destroy(scaler);
        scaler = nullptr;
    }
    m_scalers.push_back({font, lcd, scaler});
    return scaler;
}

SaffronFontSource* GlyphRendererSink::SourceOf(SkelvFont* font) {
    auto found = m_glyphs->fonts.find(font);
    if (found != m_glyphs->fonts.end()) return found->second.get();
    return m_glyphs->fonts.emplace(font, MakeLibraryFontSource(m_ops, font)).first->second.get();
}

RFill* GlyphRendererSink::FillFor(bool lcd) {
    RFill*& fill = lcd ? m_lcd : m_grey;
    if (fill == nullptr) {
        m_fills->push_back(std::make_unique<RFill>());
        fill = m_fills->back().get();
    }
    return fill;
}

void GlyphRendererSink::FlushRun(const GlyphRun& run, const GlyphItem* items, int32_t count) {
    if (!RecordRun(run, items, count)) m_outlines->FlushRun(run, items, count);
}

bool GlyphRendererSink::RecordRun(const GlyphRun& run, const GlyphItem* items, int32_t count) {
    const auto* render = static_cast<const SkelvRenderRecord*>(run.renderRecord);
    if (render == nullptr || render->settings[kRunAdvancedAntiAliasing] != 1 ||
        render->settings[kRunDrawsOutlines] != 0 || run.font == nullptr || run.size <= 0 || count < 1)
        return false;
    // The node's own settings with the run's anti-aliasing; the movie's override still decides.
    const TextLineGlyphRenderer* own = GlyphSettingsOf(m_node);
    TextLineGlyphRenderer settings = own != nullptr ? *own : TextLineGlyphRenderer{};
    settings.antiAliasType = TextLineGlyphRenderer::kAdvanced;
    const ScriptPlayer* movie = TextObjectMovie(m_node);
    const int32_t override = MovieAntiAliasOverride(movie);
    if (!SaffronDrawState::UsesAdvanced(settings, override, m_version, m_aa)) return false;
    SaffronFontSource* source = SourceOf(run.font);
    if (source == nullptr) return false;
    const uint32_t colour = Transformed(m_cx, render->colour);
    if (!m_perObject) return RecordLibraryRun(run, items, count, colour, source);

    // The node's matrix turned by the run's rotation: glyph positions are given in the turned axes.
    const Orientation& o = kOrientations[(run.rotation + run.rotationInForce) & 3];
    const double ma = m_matrix.GetA(), mb = m_matrix.GetB(), mc = m_matrix.GetC(), md = m_matrix.GetD();
    SaffronMatrix turned;
    turned.a = ToFixed(ma * o.a + mc * o.b), turned.b = ToFixed(mb * o.a + md * o.b);
    turned.c = ToFixed(ma * o.c + mc * o.d), turned.d = ToFixed(mb * o.c + md * o.d);
    turned.tx = static_cast<int32_t>(m_matrix.tx), turned.ty = static_cast<int32_t>(m_matrix.ty);
    SaffronDrawState state(m_glyphs->caches->context, *m_glyphs->renderer, turned, m_aa, settings, m_version);
    state.UseMovieSettings(FindMovieCsmTable(movie), override);
    const int32_t height = static_cast<int32_t>(std::lround(run.size / kUnitsPerPixel * kTwipsPerPixel));
    if (!(state.scaleX > 0) || !(state.scaleY > 0) || !std::isfinite(state.angle) ||
        state.scaleY * static_cast<float>(height) > kLargestGlyphTwips)
        return false;
    const bool lcd = m_glyphs->caches->context.lcdMode() == 1 && state.angle == 0 && !m_needsGrey;
    RFill* fill = FillFor(lcd);
    state.GetGlyphFill(*fill, !lcd);
    // Glyphs the renderer gives no image are outlines.
    std::vector<GlyphItem> refused;
    for (int32_t i = 0; i < count; ++i) {
        // Node twips (line positions run y up, the node's y down), then into the run's axes.
        const double x = items[i].x / kUnitsPerPixel * kTwipsPerPixel;
        const double y = -items[i].y / kUnitsPerPixel * kTwipsPerPixel;
        const auto px = static_cast<int32_t>(std::lround(o.a * x + o.b * y));
        const auto py = static_cast<int32_t>(std::lround(o.c * x + o.d * y));
        if (state.DrawGlyph(*source, fill->GlyphList(), static_cast<uint16_t>(items[i].glyph), colour, height, px, py,
                            false))
            ++m_recorded;
        else
            refused.push_back(items[i]);
    }
    if (!refused.empty()) m_outlines->FlushRun(run, refused.data(), static_cast<int32_t>(refused.size()));
    return true;
}

bool GlyphRendererSink::RecordLibraryRun(const GlyphRun& run, const GlyphItem* items, int32_t count, uint32_t colour,
                                         SaffronFontSource* source) {
    // The node's pixels to the device's pixels, then turned by the run.
    const double toPixels = kTwipsPerPixel / m_aa;
    const double ma = m_matrix.GetA() * toPixels, mb = m_matrix.GetB() * toPixels;
    const double mc = m_matrix.GetC() * toPixels, md = m_matrix.GetD() * toPixels;
    const Orientation& o = kOrientations[(run.rotation + run.rotationInForce) & 3];
    const double ta = ma * o.a + mc * o.b, tb = mb * o.a + md * o.b;
    const double tc = ma * o.c + mc * o.d, td = mb * o.c + md * o.d;
    const double size = run.size / kUnitsPerPixel;
    const double largest = std::max({std::fabs(ma), std::fabs(mb), std::fabs(mc), std::fabs(md)});
    if (!(largest > 0) || !std::isfinite(largest) || size * largest > kLargestLibraryGlyphPixels) return false;
    // An em of the glyph (y up) on the device: its x axis, and its y axis leant by a synthetic italic.
    const double shear = SkelvFont_IsSyntheticItalic(run.font) != 0 ? kItalicShear : 0;
    SaffronLibraryRun library;
    library.options[0] = ToFixed(size * ta), library.options[1] = ToFixed(size * tb);
    library.options[2] = ToFixed(size * (shear * ta - tc)), library.options[3] = ToFixed(size * (shear * tb - td));
    library.a = ma, library.b = mb, library.c = mc, library.d = md;
    library.tx = double(m_matrix.tx) / m_aa, library.ty = double(m_matrix.ty) / m_aa;
    library.fontDigest = source->digest;
    library.colour = colour;
    const bool upright = library.options[1] == 0 && library.options[2] == 0;
    library.snapY = upright;
    library.runningVersion = library.movieVersion = m_version;
    SaffronContext& context = m_glyphs->caches->context;
    const bool lcd = context.lcdMode() == 1 && upright && !m_needsGrey;
    RFill* fill = FillFor(lcd);
    library.lcd = context.GetLibraryGlyphFill(*fill, *m_glyphs->renderer, !upright, m_needsGrey) != 0;
    library.rasterize = [this, &run](uint16_t code, const int32_t transform[6], bool lcdImage,
                                     SaffronLibraryBitmap* out) {
        SkelvScaler* scaler = ScalerOf(run.font, lcdImage);
        if (scaler == nullptr) return false;
        SkelvError error = 0;
        const SkelvTransform t{transform[0], transform[1], transform[2], transform[3], transform[4], transform[5]};
        SkelvScaler_RenderGlyph(scaler, &error, code, &t, &m_bitmap);
        if (error != 0 || m_bitmap.pixels == nullptr) return false;
        *out = {m_bitmap.width, m_bitmap.height, m_bitmap.left, m_bitmap.top, m_bitmap.rowBytes, m_bitmap.pixels};
        return true;
    };
    std::vector<SaffronLibraryGlyph> glyphs(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)  // line positions run y up, the node's y down
        glyphs[static_cast<size_t>(i)] = {items[i].x, -items[i].y, static_cast<uint16_t>(items[i].glyph), 0};
    m_glyphs->caches->lock.Lock();
    m_recorded += context.DrawLibraryGlyphs(*m_glyphs->renderer, *fill, library, glyphs.data(), count);
    m_glyphs->caches->lock.Unlock();
    return true;
}
