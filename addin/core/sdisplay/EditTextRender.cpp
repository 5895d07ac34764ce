#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/raster/RFill.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/EditTextAdvancedGlyphs.h"
#include "core/sdisplay/EditTextGlyphs.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/EditTextPixelCache.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/RenderState.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SObject.h"

namespace {

constexpr int32_t kTwipsPerPixel = 20;
constexpr uint8_t kSnapWhenUnscaled = 2;

int32_t FloorDiv(int32_t v, int32_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
int32_t CeilDiv(int32_t v, int32_t d) { return -FloorDiv(-v, d); }

// Whether the matrix maps a pixel of the field onto one device pixel (no scale, no rotation).
bool Unscaled(const GeomMatrix& m, int32_t aa) {
    const double unit = aa / static_cast<double>(kTwipsPerPixel);
    const double tolerance = unit / 1024;
    return std::abs(m.GetB()) <= tolerance && std::abs(m.GetC()) <= tolerance &&
           std::abs(m.GetA() - unit) <= tolerance && std::abs(m.GetD() - unit) <= tolerance;
}

// A field whose text uses the movie's fonts, all through the rasterizer: its frame, then its
// glyphs clipped to the text area (nested in the enclosing clip).
bool RenderEmbeddedText(const DisplayRenderer& renderer, SObject* object, RichEdit* edit, ObjectEdges* data,
                        RRaster* raster, RenderState* state, RFill* clip, DisplayList* display) {
    bool added = false;
    if (BuildFieldFrameEdges(object, edit, state->matrix, state->cxform, &data->textEdges, &data->textFills)) {
        for (const auto& fill : data->textFills) fill->BuildPaint(raster);
        added = raster->AddEdges(data->textEdges, data->textFills.front().get(), clip, state->LayersOrNull());
    }
    const RichEdit::Rect& area = edit->bounds();
    if (area.xmin >= area.xmax || area.ymin >= area.ymax) return added;
    // Glyphs the distance-field renderer does not take fill their outlines.
    const bool glyphs = (UsesAdvancedGlyphs(object, edit, state->matrix, raster->aa, renderer, *raster, clip) &&
                         BuildAdvancedGlyphEdges(object, edit, state->matrix, state->cxform, *raster, display, data)) ||
                        BuildEmbeddedGlyphEdges(object, edit, state->matrix, state->cxform, raster->aa, display,
                                                &data->glyphEdges, &data->glyphFills);
    if (!glyphs) return added;
    data->textClipFill = std::make_unique<RFill>();
    RFill* textArea = data->textClipFill.get();
    textArea->SetType(RFill::kClip);
    textArea->BuildPaint(raster);
    data->textClipEdges = RectangleEdges(state->matrix, SRECT{area.xmin, area.xmax, area.ymin, area.ymax}, textArea);
    raster->AddEdges(data->textClipEdges, textArea, clip != nullptr ? clip : RFill::ClipChainEnd(),
                     state->LayersOrNull());
    for (const auto& fill : data->glyphFills) fill->BuildPaint(raster);
    return raster->AddEdges(data->glyphEdges, data->glyphFills.front().get(), textArea, state->LayersOrNull()) || added;
}

// From this version the view's text-input client hears where the typing field stands.
constexpr int kInputClientVersion = 11;

bool ReachesRoot(const SObject* object, const SObject* root) {
    for (const SObject* o = object; o != nullptr; o = o->m_parent)
        if (o == root) return true;
    return false;
}

// The view's text-input client takes the field that has the typing focus when it is editable: it
// hears the field's screen bounds each time they change; any other field keeps none.
void UpdateInputClientRect(SObject* object, RichEdit* edit, DisplayList* list) {
    if (list == nullptr || edit->GetVersion() < kInputClientVersion || !ReachesRoot(object, list->Root())) return;
    View* view = list->GetView();
    CorePlayer* player = list->GetCorePlayer();
    SRECT screen;
    SRECT::SetEmpty(&screen);
    if (view != nullptr && player != nullptr && list->textFocusObject == object && edit->IsEditable())
        player->GetScreenBounds(object, &screen, true);
    const RichEdit::Rect bounds{screen.xmin, screen.xmax, screen.ymin, screen.ymax};
    if (edit->UpdateInputClientRect(SRECT::IsEmpty(screen) ? nullptr : &bounds)) view->SetTextInputRect(screen);
}

}  // namespace

bool DisplayRenderer::RenderEditText(SObject* object, RRaster* raster, RenderState* state, RFill* clip) {
    RichEdit* edit = EditTextObject::Get(object);
    EditTextHost* host = EditTextObject::Host();
    if (edit == nullptr || host == nullptr) return false;
    // The field that takes typing draws its selection as focused, and its caret while the
    // player's caret timer shows it.
    DisplayList* list = object->GetDisplayList();
    const bool typing = list != nullptr && list->textFocusObject == object;
    edit->SetFocused(typing);
    edit->SetCaretShown(typing && list->caretVisible);
    UpdateInputClientRect(object, edit, list);
    // Settings changed since the layout (script, the movie's override) measure the text again.
    edit->UpdateGlyphRenderer();
    edit->UpdateAutoSize();
    SRECT bounds;
    if (!EditTextObject::GetBounds(object, &bounds) || SRECT::IsEmpty(bounds)) return false;
    ObjectEdges* data = ObjectEdges::Of(object);
    REdge::FreeList(data->textEdges);
    data->textEdges = nullptr;
    data->textFill.reset();
    data->textFills.clear();
    REdge::FreeList(data->textClipEdges);
    data->textClipEdges = nullptr;
    data->textClipFill.reset();
    REdge::FreeList(data->glyphEdges);
    data->glyphEdges = nullptr;
    data->glyphFills.clear();
    // A script's node may stand outside the list it is drawn in: the caches are that list's.
    if (edit->UsesEmbeddedFonts())
        return RenderEmbeddedText(*this, object, edit, data, raster, state, clip, list != nullptr ? list : m_display);
    // The pixels the device draws into: every pixel the field's bounds touch, and the one its
    // border takes on the right and bottom edges.
    const int32_t x0 = FloorDiv(bounds.xmin, kTwipsPerPixel), y0 = FloorDiv(bounds.ymin, kTwipsPerPixel);
    const int32_t x1 = CeilDiv(bounds.xmax, kTwipsPerPixel) + 1, y1 = CeilDiv(bounds.ymax, kTwipsPerPixel) + 1;
    const int64_t width = int64_t{x1} - x0, height = int64_t{y1} - y0;
    if (width <= 0 || height <= 0 || width * height > EditTextObject::kMaxFieldPixels) return false;
    SBitmap* pixels = EditTextPixelCache::ClearedPixels(data, list != nullptr ? list->GetCorePlayer() : nullptr,
                                                        static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (pixels == nullptr) return false;
    uint8_t* bits = pixels->GetBits();
    const int32_t rowBytes = pixels->GetRowBytes();
    if (!host->DrawField(edit, reinterpret_cast<uint32_t*>(bits), static_cast<int32_t>(width),
                         static_cast<int32_t>(height), rowBytes / 4, x0, y0))
        return false;

    // Pixels to the field's twips, then through the object's matrix; unscaled fields stand on
    // whole pixels so that the device's glyphs stay sharp.
    GeomMatrix placed = state->matrix;
    SnapToPixels(&placed, kSnapWhenUnscaled, raster->aa);
    GeomMatrix toField;
    GeomMatrix::SetScaleFloat(&toField, kTwipsPerPixel, kTwipsPerPixel);
    toField.tx = x0 * kTwipsPerPixel, toField.ty = y0 * kTwipsPerPixel;
    data->textFill = std::make_unique<RFill>();
    const bool unscaled = Unscaled(placed, raster->aa);
    if (!SetBitmapFill(data->textFill.get(), pixels, toField, placed, raster->aa, true, !unscaled, state->cxform)) {
        data->textFill.reset();
        return false;
    }
    data->textFill->BuildPaint(raster);
    const SRECT area{x0 * kTwipsPerPixel, x1 * kTwipsPerPixel, y0 * kTwipsPerPixel, y1 * kTwipsPerPixel};
    data->textEdges = RectangleEdges(placed, area, data->textFill.get());
    if (data->textEdges == nullptr) return false;
    return raster->AddEdges(data->textEdges, data->textFill.get(), clip, state->LayersOrNull());
}

RFill* DisplayRenderer::FieldImagesClip(SObject* object, RRaster* raster, const RenderState& state, RFill* clip) {
    const RichEdit* edit = EditTextObject::Get(object);
    if (edit == nullptr) return clip;
    const RichEdit::Rect& area = edit->bounds();
    ObjectEdges* data = ObjectEdges::Of(object);
    return AddRectClip(state.matrix, SRECT{area.xmin, area.xmax, area.ymin, area.ymax}, raster, clip,
                       &data->imageClipFill, &data->imageClipEdges);
}
