#include "core/sdisplay/EditTextAdvancedGlyphs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/edittext/RichEdit.h"
#include "core/raster/RFill.h"
#include "core/raster/RRaster.h"
#include "core/saffron/SaffronDrawState.h"
#include "core/saffron/SaffronMovieSettings.h"
#include "core/saffron/SaffronShapeFont.h"
#include "core/sdisplay/CachedSurfaceRecord.h"
#include "core/sdisplay/EditTextPixelSnap.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdisplay/TextGlyphSettings.h"
#include "core/sdisplay/TextGlyphTarget.h"
#include "core/sobject/ColorTransform.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SObject.h"

namespace {

constexpr int kFirstAdvancedVersion = 8;
constexpr int32_t kTwipsPerPixel = 20;
constexpr double kLargestAdvancedLineSize = 5120;
constexpr int kAutoSizeCenter = 2, kAutoSizeRight = 3;
constexpr int kAlignLeft = 0;
constexpr uint32_t kSelectedText = 0xFFFFFFFFu;
constexpr double kFixedOne = 65536.0;

uint32_t Transformed(const ColorTransform& cx, uint32_t argb) {
    uint16_t lanes[4] = {static_cast<uint16_t>(argb & 0xFF), static_cast<uint16_t>((argb >> 8) & 0xFF),
                         static_cast<uint16_t>((argb >> 16) & 0xFF), static_cast<uint16_t>(argb >> 24)};
    cx.ApplyToLanes(lanes, 1);
    return uint32_t{lanes[3]} << 24 | uint32_t{lanes[2]} << 16 | uint32_t{lanes[1]} << 8 | lanes[0];
}

int32_t ToFixed(double v) { return static_cast<int32_t>(std::lround(v * kFixedOne)); }

// Made once per font the field meets.
SaffronFontSource* SourceOf(FieldAdvancedGlyphs& glyphs, const EmbeddedFont& font, const CharFormat& format) {
    auto found = glyphs.fonts.find(&font);
    if (found != glyphs.fonts.end()) return found->second.get();
    return glyphs.fonts.emplace(&font, MakeFieldFontSource(font, format)).first->second.get();
}

}  // namespace

std::unique_ptr<SaffronFontSource> MakeFieldFontSource(const EmbeddedFont& font, const CharFormat& format) {
    SaffronShapeFont shapes;
    shapes.data = font.data;
    shapes.length = font.length;
    shapes.glyphCount = static_cast<uint32_t>(font.glyphCount);
    shapes.flags = static_cast<uint8_t>((font.wideCodes ? SaffronShapeFont::kWideCodes : 0) |
                                        (font.wideOffsets ? SaffronShapeFont::kWideOffsets : 0));
    shapes.recordKind = font.tag;
    shapes.zones = font.zones;
    bool aborted = false;
    auto source = std::make_unique<SaffronFontSource>(SaffronShapeFontSource(shapes, &aborted));
    if (aborted) return nullptr;
    if (format.font != nullptr) source->name = format.font->utf8Name().c_str();
    source->style = ((format.styleFlags & CharFormat::kBold) != 0 ? CsmEntry::kBold : 0) |
                    ((format.styleFlags & CharFormat::kItalic) != 0 ? CsmEntry::kItalic : 0);
    return source;
}

const std::shared_ptr<AdvancedGlyphCaches>& PlayerGlyphCaches(DisplayList* list) {
    static const std::shared_ptr<AdvancedGlyphCaches> kNone;
    SObject* root = list != nullptr ? list->Root() : nullptr;
    if (root == nullptr) return kNone;
    std::shared_ptr<AdvancedGlyphCaches>& caches = ObjectEdges::Of(root)->stageGlyphCaches;
    if (!caches) caches = std::make_shared<AdvancedGlyphCaches>();
    return caches;
}

AdvancedGlyphCaches* FindPlayerGlyphCaches(const DisplayList* list) {
    const SObject* root = list != nullptr ? list->Root() : nullptr;
    if (root == nullptr || root->m_renderData == nullptr) return nullptr;
    return static_cast<const ObjectEdges*>(root->m_renderData)->stageGlyphCaches.get();
}

void TrimPlayerGlyphCaches(const DisplayList* list, int32_t nowMs) {
    AdvancedGlyphCaches* caches = FindPlayerGlyphCaches(list);
    if (caches == nullptr) return;
    caches->lock.Lock();
    caches->context.TrimCaches(nowMs);
    caches->lock.Unlock();
}

void InstallFrameCacheAging() {
    DisplayList::s_hooks.frameCaches = [](DisplayList* list, int32_t tickStartTime) {
        TrimPlayerGlyphCaches(list, tickStartTime);
    };
}

bool UsesAdvancedGlyphs(SObject* object, RichEdit* field, const GeomMatrix& matrix, int32_t aa,
                        const DisplayRenderer& renderer, const RRaster& raster, const RFill* clip) {
    // Made here when script never asked: the movie's settings record or its override may apply.
    const TextLineGlyphRenderer* settings = GlyphSettingsOf(object);
    const int version = field->GetVersion();
    if (settings == nullptr || version < kFirstAdvancedVersion ||
        !SaffronDrawState::UsesAdvanced(*settings, MovieAntiAliasOverride(TextObjectMovie(object)), version, aa))
        return false;
    // A scaling grid stretches outlines, not glyph images.
    for (const SObject* o = object; o != nullptr; o = o->m_parent)
        if (!SRECT::IsEmpty(SObjectAuxiliaryData::Read(o).scale9Grid)) return false;
    // An ancestor whose mask acts through the mask's own pixels takes the text as outlines.
    if (AncestorMaskedByPixels(object, renderer, raster, clip)) return false;
    // Very large text draws as outlines: the rendered size of the tallest line from the scroll
    // line on, in device twips.
    const double vertical = std::hypot(matrix.GetC(), matrix.GetD()) * (kTwipsPerPixel >> ((aa >> 1) & 31));
    return field->TallestLineFromScroll() * vertical <= kLargestAdvancedLineSize;
}

bool BuildAdvancedGlyphEdges(SObject* object, RichEdit* field, const GeomMatrix& matrix, const ColorTransform& cx,
                             const RRaster& raster, DisplayList* display, ObjectEdges* data) {
    const int32_t aa = raster.aa;
    const TextLineGlyphRenderer* settings = FindGlyphSettings(object);
    const std::shared_ptr<AdvancedGlyphCaches>& caches = PlayerGlyphCaches(display);
    if (settings == nullptr || caches == nullptr) return false;
    FieldAdvancedGlyphs& glyphs = data->advancedGlyphs;
    // The last frame's fill gave its images back (the caller freed it) before its renderer goes.
    if (glyphs.caches != caches) glyphs.fonts.clear();
    glyphs.caches = caches;
    const int version = field->GetVersion();
    glyphs.renderer = std::make_unique<SaffronGlyphFill>(caches->context, caches->lock, version, version);

    data->glyphFills.push_back(std::make_unique<RFill>());
    RFill* fill = data->glyphFills.back().get();
    SaffronMatrix toRaster;
    toRaster.a = ToFixed(matrix.GetA()), toRaster.b = ToFixed(matrix.GetB());
    toRaster.c = ToFixed(matrix.GetC()), toRaster.d = ToFixed(matrix.GetD());
    // The field's origin stands on the nearest whole pixel of the surface drawn into (the target
    // when there is none), so that glyphs fitted to pixels fit to the pixels that show.
    EditTextPixelSnap snap(object, display, aa);
    toRaster.tx = snap.SnapX(matrix.tx), toRaster.ty = snap.SnapY(matrix.ty);
    // Text that is not laid from the left edge keeps its fractional positions: pixel fitting
    // becomes subpixel fitting for a centred or right auto-sized field and for paragraphs not
    // aligned left.
    const bool pixelFit = settings->GetGridFitType() == TextLineGlyphRenderer::kPixel;
    TextLineGlyphRenderer subpixel = *settings;
    subpixel.gridFitType = TextLineGlyphRenderer::kSubpixel;
    const bool movesWithAutoSize = field->autoSize() == kAutoSizeCenter || field->autoSize() == kAutoSizeRight;
    SaffronDrawState state(caches->context, *glyphs.renderer, toRaster, aa,
                           pixelFit && movesWithAutoSize ? subpixel : *settings, version);
    SaffronDrawState unaligned(caches->context, *glyphs.renderer, toRaster, aa, pixelFit ? subpixel : *settings,
                               version);
    const ScriptPlayer* movie = TextObjectMovie(object);
    state.UseMovieSettings(FindMovieCsmTable(movie), MovieAntiAliasOverride(movie));
    unaligned.UseMovieSettings(FindMovieCsmTable(movie), MovieAntiAliasOverride(movie));
    state.GetGlyphFill(*fill, NeedsGreyOutput(snap.surface(), raster));
    unaligned.lcd = state.lcd;
    int32_t recorded = 0;
    field->VisitRuns([&](const RichEdit::GlyphRun& run) {
        // Lines that start below the snapping surface's last row cannot show in it.
        if (snap.LineBelowSurface(field, matrix, toRaster.ty, run.baseline)) return;
        size_t codeTable = 0;
        const EmbeddedFont* font = field->device().FindEmbeddedFont(&codeTable);
        if (font == nullptr) return;
        SaffronFontSource* source = SourceOf(glyphs, *font, *run.format);
        if (source == nullptr) return;
        const uint32_t colour = Transformed(cx, run.selected ? kSelectedText : run.format->colour);
        const int32_t height = std::abs(run.format->height);
        SaffronDrawState& drawing = run.align != kAlignLeft ? unaligned : state;
        for (int i = 0; i < run.count; ++i)
            recorded += drawing.DrawGlyph(*source, fill->GlyphList(), run.codes[i], colour, height, run.xs[i],
                                          run.baseline, false)
                            ? 1
                            : 0;
    });
    if (recorded == 0) {
        data->glyphFills.pop_back();
        return false;
    }
    // The glyphs paint where their images fall; the text area's rectangle carries them (the
    // caller clips it to that area).
    const RichEdit::Rect& area = field->bounds();
    REdge* rect = RectangleEdges(matrix, SRECT{area.xmin, area.xmax, area.ymin, area.ymax}, fill);
    if (rect == nullptr) {
        data->glyphFills.pop_back();
        return false;
    }
    REdge* last = rect;
    while (last->next != nullptr) last = last->next;
    last->next = data->glyphEdges;
    data->glyphEdges = rect;
    return true;
}
