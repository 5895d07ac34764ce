#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/StaticTextNode.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/QuadCurve.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RFill.h"
#include "core/raster/ShaderSpanRunner.h"
#include "core/sdisplay/BitmapFastPath.h"
#include "core/sdisplay/ButtonRecordObjects.h"
#include "core/sdisplay/CachedSurfaceRecord.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/EditTextAdvancedGlyphs.h"
#include "core/sdisplay/EmbeddedVideoNode.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/RenderState.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/videocodec/VideoCodec.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

bool Drawable(const SObject* object) {
    return (object->m_flags & SObject::kVisible) != 0 && (object->m_flags & SObject::kIsMask) == 0;
}

bool FullyTransparent(const ColorTransform& cx) {
    return cx.channel[ColorTransform::kAlpha].mul == 0 && cx.channel[ColorTransform::kAlpha].add == 0;
}

// The device rectangle a pixel rectangle of the dirty region covers, widened by the
// antialiasing's reach: one pixel.
SRECT PixelRect(const SRECT& dirty, int32_t aa, int32_t width, int32_t height) {
    SRECT r;
    if (SRECT::IsEmpty(dirty)) return r;
    const int64_t x0 = static_cast<int64_t>(dirty.xmin) / aa - 1;
    const int64_t y0 = static_cast<int64_t>(dirty.ymin) / aa - 1;
    const int64_t x1 = static_cast<int64_t>(dirty.xmax) / aa + 2;
    const int64_t y1 = static_cast<int64_t>(dirty.ymax) / aa + 2;
    r.xmin = static_cast<int32_t>(std::max<int64_t>(x0, 0));
    r.ymin = static_cast<int32_t>(std::max<int64_t>(y0, 0));
    r.xmax = static_cast<int32_t>(std::min<int64_t>(x1, width));
    r.ymax = static_cast<int32_t>(std::min<int64_t>(y1, height));
    if (r.xmin >= r.xmax || r.ymin >= r.ymax) SRECT::SetEmpty(&r);
    return r;
}

int64_t PixelArea(const SRECT& r) { return (int64_t{r.xmax} - r.xmin) * (int64_t{r.ymax} - r.ymin); }

// The pixel rectangles a pass paints: the dirty list's rectangles when together they cover at
// most half their bounds (each paint walks the whole tree again, so only a large saving pays for
// it), else the bounds alone. Rectangles that meet once widened to pixels are painted as one.
std::vector<SRECT> PaintRects(const DisplayList& display, const SRECT& bounds, int32_t aa, int32_t width,
                              int32_t height) {
    std::vector<SRECT> rects;
    for (int32_t i = 0; i < display.DirtyRectCount(); ++i) {
        SRECT r = PixelRect(display.DirtyRect(i), aa, width, height);
        if (SRECT::IsEmpty(r)) continue;
        for (size_t j = 0; j < rects.size();) {
            const SRECT& o = rects[j];
            if (o.xmin <= r.xmax && r.xmin <= o.xmax && o.ymin <= r.ymax && r.ymin <= o.ymax) {
                r = SRECT{std::min(o.xmin, r.xmin), std::max(o.xmax, r.xmax), std::min(o.ymin, r.ymin),
                          std::max(o.ymax, r.ymax)};
                rects.erase(rects.begin() + static_cast<ptrdiff_t>(j));
                j = 0;
            } else {
                ++j;
            }
        }
        rects.push_back(r);
    }
    int64_t covered = 0;
    for (const SRECT& r : rects) covered += PixelArea(r);
    if (rects.size() < 2 || covered * 2 > PixelArea(bounds)) return {bounds};
    return rects;
}

}  // namespace

DisplayRenderer::DisplayRenderer(DisplayList* display, CoreGlobals* globals) : m_display(display), m_raster(globals) {
    m_raster.gradRamps = m_gradRamps.get();
}

bool DisplayRenderer::TooDeep(int32_t nesting) {
    if (nesting < kMaxNesting) return false;
    if (!m_nestingRefused)
        PlayerTrace("Display objects nested more than %d deep: the objects below are not drawn\n", kMaxNesting);
    m_nestingRefused = true;
    return true;
}

bool DisplayRenderer::StopRequested() const {
    const CorePlayer* player = m_display->GetCorePlayer();
    return player != nullptr && player->stopRender != 0;
}

bool DisplayRenderer::OutsideRenderOnlySubtree(const SObject* object) const {
    const SObject* root = m_display->renderOnlyRoot;
    return root != nullptr && object != root && !object->HasAncestor(root);
}

void DisplayRenderer::BuildPaint(RFill* fills, RRaster* raster) {
    for (RFill* f = fills; f != nullptr; f = f->next) {
        // A shader fill's instance is given again for each build (the fill does not own it).
        auto* shader = f->type == RFill::kShader ? static_cast<ShaderFillData*>(f->typeData) : nullptr;
        ShaderInterpreter* instance = shader != nullptr ? shader->instance : nullptr;
        f->FreeCache();
        if (instance != nullptr) shader->instance = instance;
        delete f->blendLayers;
        f->blendLayers = nullptr;
        f->BuildPaint(raster);
    }
}

void DisplayRenderer::UpdateDeviceBounds(SObject* object, const GeomMatrix& parentMatrix, int32_t nesting,
                                         const std::optional<Scale9Slices>& parentSlices) {
    if (TooDeep(nesting)) return;
    ShowEmbeddedVideoFrame(object);
    // A codec that decoded a new picture marks only its video record; the node is drawn again here.
    if (TakeVideoChanges(object)) object->m_changes |= SObject::kChangedDrawing;
    if (CachedSurfaceRecord* record = CachedSurfaceRecord::Of(object); record != nullptr)
        record->PlaceContent(*this, object, parentMatrix);
    GeomMatrix content;
    object->GetContentMatrix(&content);
    const GeomMatrix matrix = ThenMatrix(content, parentMatrix);
    const std::optional<Scale9Slices> slices = Scale9Slices::For(object, matrix, parentSlices);
    SRECT bounds;
    if ((object->m_flags & SObject::kVisible) != 0) {
        const SRECT own = OwnContentBounds(object, false);
        if (!SRECT::IsEmpty(own)) {
            if (slices.has_value())
                bounds = slices->DeviceBounds(own);
            else
                GeomMatrix::TransformRect(matrix, own, &bounds);
            // Antialiased edges reach into the pixel beside them.
            const int32_t aa = m_display->m_antialiasFactor;
            bounds.xmin -= aa, bounds.ymin -= aa, bounds.xmax += aa, bounds.ymax += aa;
        }
    }
    const bool moved = !(bounds == object->m_devBounds);
    const bool drawingChanged = (object->m_changes & SObject::kChangedDrawing) != 0;
    const bool changed = moved || drawingChanged;
    const bool changedBelow = (object->m_changes & SObject::kChangedBelow) != 0;
    if (changed) {
        InvalidateInTarget(object, object->m_devBounds);
        InvalidateInTarget(object, bounds);
        object->m_devBounds = bounds;
    }
    object->m_changes &= ~(SObject::kChangedDrawing | SObject::kChangedPosition | SObject::kChangedBelow);
    object->m_flags &= ~SObject::kDrawnThisPass;
    for (SObject* record = ButtonRecordObjects::Of(object); record != nullptr; record = record->m_above) {
        // The records show while their button does.
        record->m_flags = (record->m_flags & ~SObject::kVisible) | (object->m_flags & SObject::kVisible);
        UpdateDeviceBounds(record, matrix, nesting + 1, std::nullopt);
    }
    for (SObject* child = object->m_bottomChild; child != nullptr; child = child->m_above)
        UpdateDeviceBounds(child, matrix, nesting + 1, slices);
    if (CachedSurfaceRecord* record = CachedSurfaceRecord::Of(object); record != nullptr)
        record->UpdateBounds(*this, object, matrix, changed, drawingChanged, changedBelow);
}

void DisplayRenderer::InvalidateInTarget(SObject* object, const SRECT& rect) {
    if (SRECT::IsEmpty(rect)) return;
    if (SObjectCachedSurface* surface = SObject::GetSurface(object); surface != nullptr)
        surface->InvalidateRect(rect);
    else
        m_display->InvalidateRect(rect);
}

bool DisplayRenderer::UpdateScreen(MemoryCanvas* canvas, uint32_t backgroundRgb, SRECT* drawn) {
    if (drawn != nullptr) SRECT::SetEmpty(drawn);
    m_objectsDrawn = 0;
    m_bitmapsBlitted = 0;
    if (canvas == nullptr || canvas->Bits() == nullptr) return false;
    if (StopRequested()) return false;
    // Until the pass returns, what its objects handed the rasterizer stays (purges wait).
    ++t_passes;
    struct PassEnd {
        ~PassEnd() { --t_passes; }
    } passEnd;
    if (canvas != m_canvas || canvas->Width() != m_canvasWidth || canvas->Height() != m_canvasHeight ||
        backgroundRgb != m_background || m_transparentBackground != m_drawnTransparent) {
        m_drawnTransparent = m_transparentBackground;
        m_canvas = canvas;
        m_canvasWidth = canvas->Width();
        m_canvasHeight = canvas->Height();
        m_background = backgroundRgb;
        m_display->InvalidateStage();
    }
    GeomMatrix stage;
    m_display->GetStageMatrix(&stage);
    SObject* root = m_display->Root();
    CorePlayer* player = m_display->GetCorePlayer();
    {
        const zvm::TelemetrySpan calc(player != nullptr ? player->telemetry : nullptr, ".rend.calc");
        UpdateDeviceBounds(root, stage, 0, std::nullopt);
    }
    const int32_t aa = m_display->m_antialiasFactor;
    const SRECT pixels = PixelRect(m_display->DirtyBounds(), aa, canvas->Width(), canvas->Height());
    if (SRECT::IsEmpty(pixels)) {
        m_display->ResetDirty();
        return false;
    }
    const std::vector<SRECT> paints = PaintRects(*m_display, pixels, aa, canvas->Width(), canvas->Height());
    m_display->ResetDirty();
    // The rasterizer's version rules (sampling offsets, mip levels, colour tables, run depth)
    // follow the movie that governs the player, read as the paint binds.
    const uint8_t bgr[3] = {static_cast<uint8_t>(backgroundRgb & 0xFF),
                            static_cast<uint8_t>((backgroundRgb >> 8) & 0xFF),
                            static_cast<uint8_t>((backgroundRgb >> 16) & 0xFF)};
    for (const SRECT& paint : paints) {
        m_raster.contentVersion = player != nullptr ? player->GetCurrentDwzVersion() : 0;
        m_raster.player = player;
        m_raster.Attach(canvas, &paint, aa);
        m_raster.bitmapFlags = m_display->m_bitmapFlags;
        m_raster.telemetry = player != nullptr ? player->telemetry : nullptr;
        m_raster.ResetEdgeTable();
        m_raster.SetBackground(bgr, m_transparentBackground, nullptr, 0);
        m_rectangularClips.clear();
        RenderState rootState;
        rootState.matrix = stage;
        m_screenPass = true;
        Render(root, &m_raster, rootState, nullptr, 0);
        m_screenPass = false;
        if (StopRequested()) {
            // A pass cut short is not shown: the canvas keeps the last whole frame.
            m_raster.ResetEdgeTable();
            return false;
        }
        m_raster.Flush();
    }
    if (s_regions.passDone != nullptr && player != nullptr)
        s_regions.passDone(player, uint64_t(std::max(canvas->RowBytes(), 0)) * uint64_t(canvas->Height()));
    if (drawn != nullptr) *drawn = pixels;
    return true;
}

void DisplayRenderer::Render(SObject* object, RRaster* raster, const RenderState& parentState, RFill* clip,
                             int32_t nesting) {
    if (TooDeep(nesting)) return;
    if (SObjectAuxiliaryData::IsPrivate(object))
        SObjectAuxiliaryData::MakePrivate(object)->renderFlags &= ~SObjectAuxiliaryData::kNothingDrawn;
    // A drawing emptied by clear() keeps its buffer until the next pass gives it back.
    if (DrawingCommandList* commands = DrawingCommandList::Of(object); commands != nullptr) commands->FreeEmptyBuffer();
    if (!Drawable(object)) return;
    if (StopRequested()) return;
    CachedSurfaceRecord* record = CachedSurfaceRecord::Of(object);
    // A plain leaf off the painted area would draw nothing: its state is not worth building (the
    // device bounds are up to date; buttons may draw record objects of their own).
    if (object->m_bottomChild == nullptr && object->m_maskPartner == nullptr && record == nullptr &&
        (object->m_character == nullptr || object->m_character->type != SCharacter::kButton) &&
        !raster->BoundsIntersect(object->m_devBounds))
        return;
    if (SObject* mask = object->m_maskPartner; mask != nullptr) {
        // A mask must not be the object, one of its ancestors, or itself masked by a mask.
        if (mask == object || object->HasAncestor(mask) || (mask->m_flags & SObject::kIsMask) == 0) {
            ZORVEL_ASSERT_FAILED();
        } else if (record == nullptr || !record->MaskedByPixels(*this, object, mask, *raster, clip)) {
            ApplyMask(mask, raster, &clip, nullptr);
        }
    }
    RenderState state;
    ChildState(object, parentState, &state);
    state.layers = parentState.layers;
    const uint8_t mode = object->m_blendMode;
    if ((state.layers.count != 0 || mode > kModeNormal) && state.layers.count < BlendLayerStack::kMaxLayers) {
        state.layers.Push(mode, SObjectAuxiliaryData::Read(object).blendShader);
        // A group's colour transform is applied once, to the composed layer.
        if (!state.cxform.IsIdentity() && object->m_bottomChild != nullptr && mode > kModeNormal) {
            state.layers.SetLayerTransform(state.layers.count - 1, &state.cxform);
            state.cxform = ColorTransform();
        }
    }
    if (record != nullptr && !OutsideRenderOnlySubtree(object) &&
        record->Draw(*this, object, raster, &state, clip, nesting))
        return;
    UpdateObject(object, raster, &state, clip, nesting);
}

void DisplayRenderer::UpdateObject(SObject* object, RRaster* raster, RenderState* state, RFill* clip, int32_t nesting) {
    if (TextSObject* line = TextSObject::Of(object)) line->SetDeviceBounds(object->m_devBounds);
    const bool visible = raster->BoundsIntersect(object->m_devBounds);
    const bool video = object->m_character != nullptr && object->m_character->type == SCharacter::kVideo;
    if (visible && OutsideRenderOnlySubtree(object)) {
        // Its own content is not part of this pass; its children may be.
    } else if (visible) {
        bool drawn = false, deviceText = false;
        // A screen pass may paint several rectangles: an object over more than one counts and is
        // reported once.
        const bool again = m_screenPass && (object->m_flags & SObject::kDrawnThisPass) != 0;
        const bool editText = object->m_character != nullptr && object->m_character->type == SCharacter::kEditText;
        uint64_t regionStart = 0;
        // A rectangle painted again is not a region again.
        const CorePlayer* regionPlayer = again ? nullptr : RecordingRegions(&regionStart);
        if (FullyTransparent(state->cxform)) {
            // A transparent video keeps its overlay state and counts as drawn; anything else
            // is marked as having drawn nothing.
            if (video) drawn = RenderVideo(object, raster, state, clip, false);
        } else {
            // A clip of whole-pixel rectangles (a scroll rectangle, a rectangular mask) cuts the
            // bitmap's pixels as the rasterizer would.
            SRECT cut;
            const bool cutToPixels = clip != nullptr && GetRectangularClip(clip, &cut, false) &&
                                     cut.xmin % raster->aa == 0 && cut.xmax % raster->aa == 0 &&
                                     cut.ymin % raster->aa == 0 && cut.ymax % raster->aa == 0;
            if (cutToPixels) ScaleRectDownByAntialias(&cut, raster->aa);
            // A text line's glyphs of system fonts come from its device, beside its outlines.
            if (TextSObject* line = TextSObject::Of(object);
                line != nullptr && line->DrawDeviceText(raster, state, clip))
                deviceText = true;
            // So are a static text's characters of device fonts.
            if (StaticTextNode::IsStaticText(object) && StaticTextNode::DrawDeviceText(object, raster, state, clip))
                deviceText = true;
            if (m_bitmapFastPath && !editText &&
                DrawBitmapObjectFast(object, raster, *state, cutToPixels ? nullptr : clip,
                                     cutToPixels ? &cut : nullptr)) {
                drawn = true;
                ++m_bitmapsBlitted;
            } else if (editText) {
                drawn = RenderEditText(object, raster, state, clip);
                m_objectsDrawn += drawn && !again ? 1 : 0;
            } else if (TextSObject* line = TextSObject::Of(object); line != nullptr && line->HasRasterGlyphs()) {
                // Its outlines through this drawing's matrix; its drawing serves hit tests and clips.
                drawn = line->BuildTextEdges(*this, raster, state, clip);
                m_objectsDrawn += drawn && !again ? 1 : 0;
            } else {
                const bool built = BuildEdges(object, *state, EdgeMode::kDraw, raster->aa);
                if (StopRequested()) return;
                if (video && RenderVideo(object, raster, state, clip, true)) {
                    drawn = true;
                } else if (built) {
                    BuildPaint(object->m_fills, raster);
                    // After the build: the ramps of an earlier table went back to it first.
                    if (raster->gradRamps == m_gradRamps.get()) ObjectEdges::Of(object)->gradRamps = m_gradRamps;
                    drawn = raster->AddEdges(object->m_edges, object->m_fills, clip, state->LayersOrNull());
                    m_objectsDrawn += drawn && !again ? 1 : 0;
                }
            }
        }
        if (deviceText && !drawn) {
            drawn = true;
            m_objectsDrawn += again ? 0 : 1;
        }
        if (!drawn) SObjectAuxiliaryData::MakePrivate(object)->renderFlags |= SObjectAuxiliaryData::kNothingDrawn;
        if (const CachedSurfaceRecord* own = CachedSurfaceRecord::Of(object);
            drawn && regionPlayer != nullptr && s_regions.drawn != nullptr &&
            (own == nullptr || !own->DrawingOwnPixels())) {
            const bool text = editText || TextSObject::Of(object) != nullptr;
            const char* metric = text ? kTextRegion : state->scale9.has_value() ? kScale9Region : kObjectRegion;
            s_regions.drawn(regionPlayer, metric, object, object->m_devBounds, raster->aa, regionStart);
        }
        object->m_flags |= SObject::kDrawnThisPass;
    } else if (object->m_bottomChild != nullptr && state->layers.count != 0) {
        // The group keeps a serial of its own.
        raster->AdvanceLayerSerial(&state->layers);
    }
    // A button's records with filters or blend modes, each in its own place among them.
    for (SObject* record = ButtonRecordObjects::Of(object); record != nullptr; record = record->m_above)
        Render(record, raster, *state, clip, nesting + 1);
    SObject* child = object->m_bottomChild;
    if (child != nullptr && object->m_character != nullptr && object->m_character->type == SCharacter::kEditText)
        clip = FieldImagesClip(object, raster, *state, clip);
    while (child != nullptr) {
        if (child->m_clipDepth != 0) {
            child = RenderClipBracket(child, raster, *state, clip, nesting + 1);
            continue;
        }
        SObject* next = child->m_above;
        Render(child, raster, *state, clip, nesting + 1);
        if (StopRequested()) return;
        child = next;
    }
}

int32_t DisplayRenderer::ApplyMask(SObject* mask, RRaster* raster, RFill** clip, const RenderState* given) {
    ObjectEdges* data = ObjectEdges::Of(mask);
    if (!data->maskFill) {
        data->maskFill = std::make_unique<RFill>();
        data->maskFill->SetType(RFill::kClip);
    }
    RFill* fill = data->maskFill.get();
    BuildPaint(fill, raster);
    RenderState state;
    if (given != nullptr) {
        ChildState(mask, *given, &state);
    } else if (!mask->GetOwnerStageMatrix(&state.matrix)) {
        return 0;
    }
    RFill* enclosing = *clip != nullptr ? *clip : RFill::ClipChainEnd();
    // Every object of the subtree adds its outline with the one clip fill.
    struct Walk {
        static int32_t Add(SObject* o, const RenderState& s, RFill* fill, RFill* enclosing, RRaster* raster,
                           int32_t nesting) {
            if (nesting >= kMaxNesting) return 0;
            int32_t added = 0;
            if (BuildEdges(o, s, EdgeMode::kClip, raster->aa, fill))
                added += raster->AddEdges(o->m_edges2, fill, enclosing, nullptr) ? 1 : 0;
            for (SObject* c = o->m_bottomChild; c != nullptr; c = c->m_above) {
                RenderState cs;
                ChildState(c, s, &cs);
                added += Add(c, cs, fill, enclosing, raster, nesting + 1);
            }
            return added;
        }
    };
    const int32_t added = Walk::Add(mask, state, fill, enclosing, raster, 0);
    // A clip of one object whose outline is two vertical lines over one span is a rectangle.
    m_rectangularClips.erase(fill);
    if (added == 1 && mask->m_bottomChild == nullptr && mask->m_edges2 != nullptr) {
        const REdge* e1 = mask->m_edges2;
        const REdge* e2 = e1->next;
        SPOINT a[4];
        if (e2 != nullptr && e2->next == nullptr && e1->isLine && e2->isLine && e1->OnSampleGrid(e1->anchor1, &a[0]) &&
            e1->OnSampleGrid(e1->anchor2, &a[1]) && e2->OnSampleGrid(e2->anchor1, &a[2]) &&
            e2->OnSampleGrid(e2->anchor2, &a[3]) && a[0].x == a[1].x && a[2].x == a[3].x && a[0].y == a[2].y &&
            a[1].y == a[3].y) {
            m_rectangularClips[fill] = SRECT{std::min(a[0].x, a[2].x), std::max(a[0].x, a[2].x), a[0].y, a[1].y};
        }
    }
    // A mask without edges still clips: nothing under it shows.
    *clip = fill;
    return added;
}

const CorePlayer* DisplayRenderer::RecordingRegions(uint64_t* start) const {
    const CorePlayer* player = m_screenPass && s_regions.recording != nullptr ? m_display->GetCorePlayer() : nullptr;
    return player != nullptr && s_regions.recording(player, start) ? player : nullptr;
}

SObject* DisplayRenderer::RenderClipBracket(SObject* clipLayer, RRaster* raster, const RenderState& parentState,
                                            RFill* enclosingClip, int32_t nesting) {
    if (TooDeep(nesting)) return nullptr;
    // A clip layer shown through a 3D projection has no flat shape to clip by: its range is
    // drawn by the parent's loop as ordinary children.
    if (clipLayer->m_cachedSurface != nullptr && clipLayer->m_cachedSurface->ProjectsPixels())
        return clipLayer->m_above;
    const int32_t clipDepth = clipLayer->m_clipDepth;
    RFill* clip = enclosingClip;
    uint64_t regionStart = 0;
    const CorePlayer* regionPlayer = nullptr;
    if (clipLayer->m_bottomChild != nullptr) {
        ApplyMask(clipLayer, raster, &clip, &parentState);
    } else {
        if (SRECT::IsEmpty(clipLayer->m_devBounds)) return clipLayer->m_above;
        if (!raster->BoundsIntersect(clipLayer->m_devBounds)) {
            // Nothing under the clip can show.
            SObject* s = clipLayer->m_above;
            while (s != nullptr && s->m_depth <= clipDepth) s = s->m_above;
            return s;
        }
        RFill* enclosing = clip;
        regionPlayer = RecordingRegions(&regionStart);
        if (ApplyMask(clipLayer, raster, &clip, &parentState) == 0) {
            // No clip shape: the siblings are drawn unclipped by the parent's loop.
            clip = enclosing;
            return clipLayer->m_above;
        }
        clipLayer->m_flags |= SObject::kDrawnThisPass;
    }
    SObject* s = clipLayer->m_above;
    while (s != nullptr && s->m_depth <= clipDepth) {
        if (s->m_clipDepth != 0) {
            s = RenderClipBracket(s, raster, parentState, clip, nesting + 1);
            continue;
        }
        SObject* next = s->m_above;
        Render(s, raster, parentState, clip, nesting + 1);
        s = next;
    }
    // A shape clip's region spans the drawing of what it clips.
    if (regionPlayer != nullptr && s_regions.drawn != nullptr)
        s_regions.drawn(regionPlayer, kClipBracketRegion, clipLayer, clipLayer->m_devBounds, raster->aa, regionStart);
    return s;
}

RFill* DisplayRenderer::AddRectClip(const GeomMatrix& matrix, const SRECT& rect, RRaster* raster, RFill* enclosing,
                                    std::unique_ptr<RFill>* fill, REdge** edges) {
    REdge::FreeList(*edges);
    *edges = nullptr;
    if (*fill == nullptr) *fill = std::make_unique<RFill>();
    RFill* f = fill->get();
    f->SetType(RFill::kClip);
    BuildPaint(f, raster);
    m_rectangularClips.erase(f);
    *edges = RectangleEdges(matrix, rect, f);
    // Without edges (an empty or flattened rectangle) the clip still clips: nothing shows.
    if (*edges != nullptr)
        raster->AddEdges(*edges, f, enclosing != nullptr ? enclosing : RFill::ClipChainEnd(), nullptr);
    if (!matrix.IsRotatedOrSkewed()) {
        SRECT device;
        GeomMatrix::TransformRect(matrix, rect, &device);
        if (!SRECT::IsEmpty(device)) m_rectangularClips[f] = device;
    }
    return f;
}

bool DisplayRenderer::GetRectangularClip(const RFill* clip, SRECT* out, bool scaleDown) const {
    SRECT r{SRECT::kUnboundedMin, SRECT::kUnboundedMax, SRECT::kUnboundedMin, SRECT::kUnboundedMax};
    int32_t levels = 0;
    for (const RFill* c = clip; RFill::IsChainFill(c) && levels < kMaxNesting; c = c->clipLink, ++levels) {
        const auto it = m_rectangularClips.find(c);
        if (it == m_rectangularClips.end()) return false;
        r.xmin = std::max(r.xmin, it->second.xmin), r.xmax = std::min(r.xmax, it->second.xmax);
        r.ymin = std::max(r.ymin, it->second.ymin), r.ymax = std::min(r.ymax, it->second.ymax);
    }
    if (levels == 0) return false;
    if (r.xmin >= r.xmax || r.ymin >= r.ymax) r = SRECT{0, 0, 0, 0};
    if (scaleDown) ScaleRectDownByAntialias(&r, m_display->m_antialiasFactor);
    *out = r;
    return true;
}

bool DisplayRenderer::RenderVideo(SObject* object, RRaster* raster, RenderState* state, RFill* clip, bool drawFrame) {
    VideoObject* display = DrawnVideoRecord(object);
    SBitmap* frame = display != nullptr ? display->Frame() : nullptr;
    if (!drawFrame) return true;
    // A video shown on a stage video plane is the plane's to present: neither its overlay nor its
    // frame is drawn into the stage.
    const bool stageVideo = display != nullptr && (display->videoFlags & VideoObject::kFlagStageVideo) != 0;
    const bool overlayKind = display != nullptr && (display->decoderKind == VideoObject::kOverlayDecoderA ||
                                                    display->decoderKind == VideoObject::kOverlayDecoderB);
    if (display != nullptr && display->overlay != nullptr && !stageVideo && overlayKind && frame == nullptr &&
        display->mode != VideoObject::kModeWithoutOverlay && object->m_character != nullptr) {
        const SRECT& bounds = object->m_character->bounds;
        SPOINT p0, p1;
        GeomMatrix::TransformPoint(state->matrix, SPOINT{bounds.xmin, bounds.ymin}, &p0);
        GeomMatrix::TransformPoint(state->matrix, SPOINT{bounds.xmax, bounds.ymax}, &p1);
        const int32_t a = raster->aa;
        int32_t dst[4] = {p0.x / a, p0.y / a, (p1.x - p0.x) / a, (p1.y - p0.y) / a};
        int32_t src[4] = {0, 0, display->videoWidth, display->videoHeight};
        SRECT c;
        if (clip != nullptr && GetRectangularClip(clip, &c, true) && dst[2] > 0 && dst[3] > 0) {
            const int32_t cx0 = std::max(c.xmin, dst[0]), cx1 = std::min(c.xmax, dst[0] + dst[2]);
            const int32_t cy0 = std::max(c.ymin, dst[1]), cy1 = std::min(c.ymax, dst[1] + dst[3]);
            if (cx0 < cx1 && cy0 < cy1) {
                const float sx = static_cast<float>(display->videoWidth) / static_cast<float>(dst[2]);
                const float sy = static_cast<float>(display->videoHeight) / static_cast<float>(dst[3]);
                src[0] = static_cast<int32_t>(static_cast<float>(cx0 - dst[0]) * sx);
                src[1] = static_cast<int32_t>(static_cast<float>(cy0 - dst[1]) * sy);
                src[2] = static_cast<int32_t>(static_cast<float>(cx1 - cx0) * sx);
                src[3] = static_cast<int32_t>(static_cast<float>(cy1 - cy0) * sy);
                dst[0] = cx0, dst[1] = cy0, dst[2] = cx1 - cx0, dst[3] = cy1 - cy0;
            }
        }
        if (!std::equal(dst, dst + 4, display->lastOverlayRect)) {
            display->overlay->SetRectangles(dst, src);
            std::copy(dst, dst + 4, display->lastOverlayRect);
        }
        if (display->overlay->IsShowing() && !display->cameraFrame) PunchVideoHole(object, raster, state, clip, bounds);
    }
    if (frame == nullptr || display == nullptr || stageVideo || !display->frameReady || object->m_character == nullptr)
        return false;
    DrawVideoFrame(object, raster, state, clip, frame, (display->videoFlags & VideoObject::kFlagSmoothing) != 0,
                   display->source);
    return true;
}

void DisplayRenderer::DrawVideoFrame(SObject* object, RRaster* raster, RenderState* state, RFill* clip, SBitmap* frame,
                                     bool smoothed, VideoSource* source) {
    ObjectEdges* data = ObjectEdges::Of(object);
    REdge::FreeList(data->frameEdges);
    data->frameEdges = nullptr;
    data->frameFill = std::make_unique<RFill>();
    const SRECT& bounds = object->m_character->bounds;
    // The frame's pixels spread over the character's bounds, through the object's matrix.
    GeomMatrix toBounds;
    const float sx = static_cast<float>(bounds.xmax - bounds.xmin) / static_cast<float>(frame->GetWidth());
    const float sy =
        static_cast<float>(bounds.ymax - bounds.ymin) / static_cast<float>(std::max(frame->GetHeight(), 1));
    GeomMatrix::SetScaleFloat(&toBounds, sx, sy);
    toBounds.tx = bounds.xmin, toBounds.ty = bounds.ymin;
    if (!SetBitmapFill(data->frameFill.get(), frame, toBounds, state->matrix, raster->aa, true, smoothed,
                       state->cxform))
        return;
    // A frame without pixels of its own shows its source's pictures.
    if (frame->GetFormat() == SBitmap::kFormatSurface) data->frameFill->SetVideoSource(source);
    data->frameFill->BuildPaint(raster);
    data->frameEdges = RectangleEdges(state->matrix, bounds, data->frameFill.get());
    raster->AddEdges(data->frameEdges, data->frameFill.get(), clip, state->LayersOrNull());
}

void DisplayRenderer::PunchVideoHole(SObject* object, RRaster* raster, RenderState* state, RFill* clip,
                                     const SRECT& rect) {
    ObjectEdges* data = ObjectEdges::Of(object);
    REdge::FreeList(data->holeEdges);
    data->holeEdges = nullptr;
    data->holeFill = std::make_unique<RFill>();
    RFill* fill = data->holeFill.get();
    fill->SetType(RFill::kErase);
    fill->BuildPaint(raster);
    data->holeEdges = RectangleEdges(state->matrix, rect, fill);
    raster->AddEdges(data->holeEdges, fill, clip, state->LayersOrNull());
}
