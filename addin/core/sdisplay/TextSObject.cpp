#include "core/sdisplay/TextSObject.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Skelv_Support/TextSupport.h"
#include "core/TextSObject/GlyphBatch.h"
#include "core/raster/RFill.h"
#include "core/raster/RRaster.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/RenderState.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdisplay/TextGlyphTarget.h"
#include "core/sdisplay/TextSObjectAdvancedGlyphs.h"
#include "core/sdisplay/TextSObjectCacheEntry.h"
#include "core/sdisplay/TextSObjectOutlines.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SObject.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvPathSink.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvSystemFont.h"

namespace {

constexpr double kTwipsPerPixel = 20;
constexpr double kUnitsPerPixel = 2048;  // the text library's positions
constexpr double kItalicShear = 0.2;
constexpr uint32_t kOpaqueBlack = 0xFF000000;
// How far a glyph image may reach past its outline (twips).
constexpr int32_t kGlyphFringe = 60;
constexpr int32_t kLibraryRectStep = 4;

int32_t FloorDiv(int32_t v, int32_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
int32_t CeilDiv(int32_t v, int32_t d) { return -FloorDiv(-v, d); }

// The runs of a device walk, each handed to the device with its glyphs placed on the canvas.
class DeviceGlyphSink final : public GlyphRunSink {
public:
    // m: the node's twips to supersampled device units; (x0, y0): the canvas's first device pixel.
    DeviceGlyphSink(Device* device, const GeomMatrix& m, int32_t aa, int32_t x0, int32_t y0) : m_device(device) {
        const double toPixels = kTwipsPerPixel / aa;
        m_a = m.GetA() * toPixels, m_b = m.GetB() * toPixels, m_c = m.GetC() * toPixels, m_d = m.GetD() * toPixels;
        m_tx = double(m.tx) / aa - x0, m_ty = double(m.ty) / aa - y0;
    }

    void FlushRun(const GlyphRun& run, const GlyphItem* items, int32_t count) override {
        void* platformFont = nullptr;
        if (run.font == nullptr || run.size <= 0 || SkelvFont_GetPlatformFont(run.font, &platformFont) == 0) return;
        // A glyph's outline (pixels, y up) leans when its italic is made, turns with its run and
        // the runs around it, stands in the node's pixels (y down) and goes through the matrix.
        const double shear = SkelvFont_IsSyntheticItalic(run.font) != 0 ? kItalicShear : 0;
        double r[4];  // the turn: (x, y) -> (r0 x + r2 y, r1 x + r3 y)
        switch ((run.rotation + run.rotationInForce) & 3) {
        case 1: r[0] = 0, r[1] = 1, r[2] = -1, r[3] = 0; break;
        case 2: r[0] = -1, r[1] = 0, r[2] = 0, r[3] = -1; break;
        case 3: r[0] = 0, r[1] = -1, r[2] = 1, r[3] = 0; break;
        default: r[0] = 1, r[1] = 0, r[2] = 0, r[3] = 1; break;
        }
        // Leaned, then turned, then y flipped: columns of the glyph's map into node pixels.
        const double gx[2] = {r[0], -r[1]};
        const double gy[2] = {shear * r[0] + r[2], -(shear * r[1] + r[3])};
        DeviceGlyphRun out;
        out.platformFont = platformFont;
        out.size = run.size / kUnitsPerPixel;
        const auto* render = static_cast<const SkelvRenderRecord*>(run.renderRecord);
        out.color = render != nullptr ? render->colour : kOpaqueBlack;
        out.a = m_a * gx[0] + m_c * gx[1];
        out.b = m_b * gx[0] + m_d * gx[1];
        out.c = m_a * gy[0] + m_c * gy[1];
        out.d = m_b * gy[0] + m_d * gy[1];
        m_glyphs.clear();
        for (int32_t i = 0; i < count; ++i) {
            // Line positions run y up; the node's y runs down.
            const double x = items[i].x / kUnitsPerPixel, y = -items[i].y / kUnitsPerPixel;
            m_glyphs.push_back(
                DeviceGlyph{m_a * x + m_c * y + m_tx, m_b * x + m_d * y + m_ty, static_cast<uint16_t>(items[i].glyph)});
        }
        m_device->DrawGlyphRun(out, m_glyphs.data(), count);
    }

private:
    Device* m_device;
    double m_a, m_b, m_c, m_d, m_tx, m_ty;  // node pixels to canvas pixels
    std::vector<DeviceGlyph> m_glyphs;
};

}  // namespace

int32_t OutlineCommandPoints(int32_t command) {
    switch (command) {
    case kSkelvMove:
    case kSkelvLine: return 1;
    case kSkelvQuadratic: return 2;
    case kSkelvCubic: return 3;
    default: return 0;
    }
}

TextSObject* TextSObject::Attach(SObject* node, void* line) {
    if (node == nullptr) return nullptr;
    node->m_flags |= SObject::kVisible;
    node->m_xScale = kUnitScalePercent;
    node->m_yScale = kUnitScalePercent;
    auto& record = SObjectAuxiliaryData::MakePrivate(node)->textLine;
    record = std::make_unique<TextSObject>(node, line);
    return record.get();
}

TextSObject* TextSObject::Of(const SObject* node) {
    return node != nullptr ? SObjectAuxiliaryData::Read(node).textLine.get() : nullptr;
}

TextSObject::TextSObject(SObject* node, void* line) : m_node(node), m_line(line) {
    // Freeing a node's cache drops its line's canvas too; a line's bounds are its node's size.
    // Installed by the first line of the process (lines are made on workers' threads too).
    static const bool installed = [] {
        SObject::s_hooks.freeRecordCache = [](SObject* object) {
            if (TextSObject* text = TextSObject::Of(object)) {
                text->ReleaseOffscreen();
                text->FreeTextEdges();
            }
        };
        DrawingCommandList::InstallObjectMeasures();
        return true;
    }();
    static_cast<void>(installed);
    // The device of the line's device-font glyphs, of the same platform as the fields'.
    if (EditTextHost* fields = EditTextObject::Host())
        if (RichEdit::DeviceFactory make = fields->GetDeviceFactory()) m_device = make(this);
}

TextSObject::~TextSObject() {
    FreeOffscreenFill();
    FreeTextEdges();
}

bool TextSObject::DeviceLineBounds(const SObject* object, bool withStrokes, SRECT* out) {
    const TextSObject* line = Of(object);
    if (line == nullptr || !line->DeviceDrawsSystemGlyphs()) return false;
    SRECT r = line->m_glyphs.bounds;
    if (const DrawingCommandList* drawing = DrawingCommandList::Of(object); drawing != nullptr && drawing->Count() > 0)
        UnionRect(&r, withStrokes ? drawing->StrokeBounds(object) : drawing->GeometryBounds());
    *out = r;
    return true;
}

int TextSObject::GetVersion() { return m_node->GetDwzVersion(); }

void TextSObject::FreeOffscreenFill() {
    REdge::FreeList(m_offscreenEdges);
    m_offscreenEdges = nullptr;
    m_offscreenFill.reset();
}

void TextSObject::ReleaseOffscreen() {
    // The fill and its rectangle read the pixels: they go first.
    FreeOffscreenFill();
    m_offscreen.reset();
    if (m_cacheEntry) m_cacheEntry->Unlink();
}

SBitmap* TextSObject::OffscreenOfSize(int32_t width, int32_t height) {
    if (m_offscreen && m_offscreen->GetWidth() == width && m_offscreen->GetHeight() == height) return m_offscreen.get();
    ReleaseOffscreen();
    auto made = std::make_unique<SBitmap>();
    if (!made->AllocBits(SBitmap::kFormat32Bit, width, height) || made->GetBits() == nullptr) return nullptr;
    m_offscreen = std::move(made);
    if (!m_cacheEntry) m_cacheEntry = std::make_unique<TextSObjectCacheEntry>(this);
    return m_offscreen.get();
}

bool TextSObject::DrawDeviceText(RRaster* raster, RenderState* state, RFill* clip) {
    FreeOffscreenFill();
    if (!DeviceDrawsSystemGlyphs() || m_glyphs.deviceCount < 1 || !ProgramAlive()) return false;
    EditTextHost* host = EditTextObject::Host();
    const int32_t aa = raster->aa;
    if (host == nullptr || aa <= 0 || SRECT::IsEmpty(m_node->m_devBounds)) return false;
    // Every pixel the line's device bounds touch, and one more on each side, on the raster's area.
    const SRECT& bounds = m_node->m_devBounds;
    const SRECT& area = raster->pixelClip;
    const int32_t x0 = std::max(FloorDiv(bounds.xmin, aa) - 1, area.xmin);
    const int32_t y0 = std::max(FloorDiv(bounds.ymin, aa) - 1, area.ymin);
    const int32_t x1 = std::min(CeilDiv(bounds.xmax, aa) + 1, area.xmax);
    const int32_t y1 = std::min(CeilDiv(bounds.ymax, aa) + 1, area.ymax);
    const int64_t width = int64_t{x1} - x0, height = int64_t{y1} - y0;
    if (width < 1 || height < 1 || width * height > EditTextObject::kMaxFieldPixels) return false;
    SBitmap* pixels = OffscreenOfSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (pixels == nullptr) return false;
    uint8_t* bits = pixels->GetBits();
    const int32_t rowBytes = pixels->GetRowBytes();
    m_cacheEntry->Record(m_node->GetCorePlayer(), int64_t{rowBytes} * height);
    std::memset(bits, 0, static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
    DeviceGlyphSink sink(m_device.get(), state->matrix, aa, x0, y0);
    const bool drawn = host->DrawIntoPixels(
        m_device.get(), reinterpret_cast<uint32_t*>(bits), static_cast<int32_t>(width), static_cast<int32_t>(height),
        rowBytes / 4, [&] {
            GlyphBatch batch(GlyphBatch::kDeviceGlyphs, m_glyphs.deviceCount, &sink, nullptr, m_glyphs.rotation);
            batch.Walk(m_glyphs.program);
        });
    if (!drawn) return false;
    // The canvas's pixels stand on the device's pixels one for one, under the colour transform.
    GeomMatrix style, unit;
    GeomMatrix::SetScaleFloat(&style, static_cast<float>(aa), static_cast<float>(aa));
    style.tx = x0 * aa, style.ty = y0 * aa;
    GeomMatrix::SetScaleFloat(&unit, 1, 1);
    m_offscreenFill = std::make_unique<RFill>();
    if (!SetBitmapFill(m_offscreenFill.get(), pixels, style, unit, aa, true, false, state->cxform)) {
        m_offscreenFill.reset();
        return false;
    }
    m_offscreenFill->BuildPaint(raster);
    m_offscreenEdges = RectangleEdges(unit, SRECT{x0 * aa, x1 * aa, y0 * aa, y1 * aa}, m_offscreenFill.get());
    if (m_offscreenEdges == nullptr) return false;
    return raster->AddEdges(m_offscreenEdges, m_offscreenFill.get(), clip, state->LayersOrNull());
}

bool TextSObject::HasRasterGlyphs() const {
    const int32_t outlines = m_glyphs.embeddedCount + (DeviceDrawsSystemGlyphs() ? 0 : m_glyphs.deviceCount);
    return ProgramAlive() && m_glyphs.hostOps != nullptr && outlines > 0;
}

bool TextSObject::ProgramAlive() const {
    // A program of a support that is gone went with it (its fonts too).
    return m_glyphs.program != nullptr && m_glyphs.supportGeneration == TextSupportGeneration();
}

void TextSObject::FreeTextEdges() {
    REdge::FreeList(m_textEdges);
    m_textEdges = nullptr;
    m_textFills.clear();
    // The glyph fills give their images back before their renderer may go.
    REdge::FreeList(m_glyphEdges);
    m_glyphEdges = nullptr;
    m_glyphFills.clear();
    m_rendererGlyphs = 0;
}

bool TextSObject::BuildTextEdges(const DisplayRenderer& renderer, RRaster* raster, RenderState* state, RFill* clip) {
    FreeTextEdges();
    if (!HasRasterGlyphs()) return false;
    const bool all = !DeviceDrawsSystemGlyphs();
    const int32_t expected = m_glyphs.embeddedCount + (all ? m_glyphs.deviceCount : 0);
    DisplayList* display = m_node->GetDisplayList() != nullptr ? m_node->GetDisplayList() : renderer.Display();
    {
        GlyphOutlineSink outlines(m_glyphs.hostOps, state->matrix, state->cxform, m_node->GetCorePlayer(), display,
                                  &m_textEdges, &m_textFills);
        GlyphRunSink* sink = &outlines;
        std::unique_ptr<GlyphRendererSink> advanced;
        if (LineMayUseGlyphRenderer(m_node, renderer, *raster, clip))
            if (const std::shared_ptr<AdvancedGlyphCaches>& caches = PlayerGlyphCaches(display)) {
                if (!m_advanced) m_advanced = std::make_unique<LineAdvancedGlyphs>();
                // The renderer of other caches (a bitmap drawing's own) goes while they stand.
                if (m_advanced->caches != caches) {
                    m_advanced->renderer.reset();
                    m_advanced->fonts.clear();
                }
                m_advanced->caches = caches;
                advanced = std::make_unique<GlyphRendererSink>(
                    &outlines, m_advanced.get(), m_node, m_glyphs.hostOps, state->matrix, state->cxform, raster->aa,
                    m_glyphs.perObjectGlyphRenderer, NeedsGreyOutput(SurfaceDrawnInto(m_node, display), *raster),
                    &m_glyphFills);
                sink = advanced.get();
            }
        GlyphBatch batch(all ? GlyphBatch::kAllGlyphs : GlyphBatch::kEmbeddedGlyphs, expected, sink, nullptr,
                         m_glyphs.rotation);
        batch.Walk(m_glyphs.program);
        m_rendererGlyphs = advanced ? advanced->recorded() : 0;
    }
    bool added = false;
    if (m_textEdges != nullptr && !m_textFills.empty()) {
        for (auto& fill : m_textFills) fill->BuildPaint(raster);
        added = raster->AddEdges(m_textEdges, m_textFills.front().get(), clip, state->LayersOrNull());
    }
    return AddGlyphFills(raster, state, clip) || added;
}

bool TextSObject::AddGlyphFills(RRaster* raster, RenderState* state, RFill* clip) {
    // Fills that recorded nothing go; the others paint where their images fall, carried by the
    // line's ink grown by the images' fringe.
    std::erase_if(m_glyphFills, [](const std::unique_ptr<RFill>& fill) {
        return fill->GlyphList() == nullptr || fill->GlyphList()->count == 0;
    });
    if (m_glyphFills.empty() || SRECT::IsEmpty(m_glyphs.bounds)) return false;
    SRECT area = m_glyphs.bounds;
    area.xmin -= kGlyphFringe, area.ymin -= kGlyphFringe, area.xmax += kGlyphFringe, area.ymax += kGlyphFringe;
    // The text library's images stand on whole pixels: their rectangle is the area's device box
    // grown outward to multiples of 4 raster units.
    GeomMatrix carrier = state->matrix;
    if (!m_glyphs.perObjectGlyphRenderer) {
        SRECT device;
        GeomMatrix::TransformRect(state->matrix, area, &device);
        area = {FloorDiv(device.xmin, kLibraryRectStep) * kLibraryRectStep,
                CeilDiv(device.xmax, kLibraryRectStep) * kLibraryRectStep,
                FloorDiv(device.ymin, kLibraryRectStep) * kLibraryRectStep,
                CeilDiv(device.ymax, kLibraryRectStep) * kLibraryRectStep};
        GeomMatrix::SetIdentity(&carrier, nullptr);
    }
    for (auto& fill : m_glyphFills) {
        REdge* rect = RectangleEdges(carrier, area, fill.get());
        if (rect == nullptr) continue;
        REdge* last = rect;
        while (last->next != nullptr) last = last->next;
        last->next = m_glyphEdges;
        m_glyphEdges = rect;
        fill->BuildPaint(raster);
    }
    if (m_glyphEdges == nullptr) return false;
    return raster->AddEdges(m_glyphEdges, m_glyphFills.front().get(), clip, state->LayersOrNull());
}
