// Printing: which frames become pages, the print area and its scaling, page by page through the
// platform printer.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/PlayerHost/Canvas.h"
#include "core/URLRequest.h"
#include "core/player/PlatformPrinter.h"
#include "core/player/PrintMask.h"
#include "core/player/PrintPathBuilder.h"
#include "core/sobject/ColorTransform.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/LosslessBits.h"
#include "core/splay/SShapeParser.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr char kPageLabel[] = "#p";
constexpr char kBoundsLabel[] = "#b";
constexpr int32_t kMaxTileAttempts = 14;
constexpr int32_t kMaxBitmapSide = 8192;
constexpr int32_t kMaxPrintDpi = 200;
constexpr int32_t kTwipsPerPixel = 20;
// A page of bands larger than this a side (about 5 m at 200 dpi) is not printed.
constexpr int64_t kMaxBandsSide = 1 << 20;
// As deep as the renderer draws.
constexpr int32_t kMaxPrintNesting = 256;
// Fill numbers of successive style arrays of one shape (a style array holds at most 65535).
constexpr int32_t kPrintStyleArrayStride = 1 << 16;
// An object's pixels on a vector page: a pixel for 2^shift twips, from 4 twips up to 64.
constexpr int32_t kFirstPixelShift = 2;
constexpr int32_t kLastPixelShift = 6;
// A colour lane that is wholly opaque.
constexpr uint16_t kOpaque = 255;
// Filters print from this movie version on; older players printed the objects without them.
constexpr int32_t kFirstPrintedFiltersVersion = 10;
// The distance (twips) over which an object's place on the page is measured: far enough for the
// float terms' rounding not to show.
constexpr int32_t kPlaceUnit = 20000;

// The frame of the nth "#p" label (1-based), or -1.
int32_t NthPrintFrame(ScriptThread* timeline, int32_t n) {
    int32_t frame = -1;
    for (int32_t i = 0; i < n; ++i) {
        frame = timeline->FindLabel(kPageLabel, frame + 1, false);
        if (frame < 0) return -1;
    }
    return frame;
}

int32_t CountPrintFrames(ScriptThread* timeline) {
    int32_t count = 0;
    for (int32_t frame = timeline->FindLabel(kPageLabel, 0, false); frame >= 0;
         frame = timeline->FindLabel(kPageLabel, frame + 1, false))
        ++count;
    return count;
}

SRECT FrameBounds(ScriptThread* timeline, int32_t frame) {
    timeline->DrawFrame(frame, true);
    SRECT bounds;
    if (timeline->RootObject() != nullptr) timeline->RootObject()->CalcBounds(&bounds, false);
    return bounds;
}

void Union(SRECT* into, const SRECT& r) {
    if (SRECT::IsEmpty(r)) return;
    if (SRECT::IsEmpty(*into)) {
        *into = r;
        return;
    }
    into->xmin = std::min(into->xmin, r.xmin), into->xmax = std::max(into->xmax, r.xmax);
    into->ymin = std::min(into->ymin, r.ymin), into->ymax = std::max(into->ymax, r.ymax);
}

// A child's matrix into the print area and its colour transform, under its parent's.
void ChildPlace(SObject* child, const GeomMatrix& parentToArea, const ColorTransform& parentCxform, GeomMatrix* toArea,
                ColorTransform* cxform) {
    GeomMatrix content;
    child->GetContentMatrix(&content);
    GeomMatrix parent = parentToArea;
    GeomMatrix::Concat(&content, &parent, toArea);
    ColorTransform::Concat(cxform, parentCxform, ColorTransform::FromRecord(child->m_cxform));
}

}  // namespace

void CorePlayer::ChooseBitmapTiles(int64_t width, int64_t height, int32_t maxSide, int32_t* columns, int32_t* rows,
                                   CorePlayer* player) {
    const int32_t limit = std::min(maxSide, kMaxBitmapSide);
    for (int32_t i = 1; i <= kMaxTileAttempts; ++i) {
        *columns = (i + 1) / 2;
        *rows = i - (i + 1) / 2 + 1;
        // The widest band of the cut (the page's pixels shared out), not the rounded average.
        const int64_t tileW = (width + *columns - 1) / *columns, tileH = (height + *rows - 1) / *rows;
        if (tileW <= limit && tileH <= limit && (player == nullptr || player->CanAllocatePrintBand(tileW, tileH)))
            return;
    }
}

void CorePlayer::PrintTimeline(ScriptThread* timeline, int32_t flags) {
    if (printer == nullptr || rootMovie == nullptr || !rootMovie->HeaderRead() || rootMovie->LoadStatus() < 0) return;
    if (timeline == nullptr && displayList != nullptr) {
        SObject* lowest = displayList->Root()->m_bottomChild;
        timeline = lowest != nullptr && lowest->m_thread != nullptr ? lowest->m_thread : rootMovie;
    }
    if (timeline == nullptr) return;
    PlatformPrintInfo info;
    info.timeline = timeline;
    info.currentFrame = std::max(timeline->CurrentFrame(), 0);
    info.printFrames = CountPrintFrames(timeline);
    info.minPage = 1;
    info.maxPage = info.toPage = info.printFrames > 0 ? info.printFrames : timeline->NumFrames();
    info.fromPage = 1;
    if ((flags & kPrintAll) != 0 || info.printFrames > 0) {
        info.fromPage = 1;
    } else if ((flags & kPrintSelection) != 0) {
        info.printSelection = info.noPageNumbers = true;
        info.fromPage = info.toPage = info.currentFrame + 1;
    } else {
        if ((flags & kPrintCurrent) == 0) PlayerTrace("Assertion: no print range in the flags\n");
        info.minPage = info.maxPage = info.fromPage = info.toPage = info.currentFrame + 1;
        info.printSelection = info.noPageNumbers = true;
    }
    info.savedModal = modal;
    modal = true;
    printing = true;
    if (timeline->GetDisplayList() == nullptr) {
        PlayerTrace("Assertion: the printed timeline has no display list\n");
    } else {
        const bool accepted = printer->RunPrintDialog(&info);
        modal = info.savedModal;
        if (accepted) Print(&info, flags);
    }
    modal = info.savedModal;
    printing = false;
}

bool CorePlayer::HandlePrintURL(const char* url, const char* target, SecurityContext* /*requestor*/) {
    if (url == nullptr) return false;
    int32_t flags;
    const char* area;
    if (StartsWithIgnoringAsciiCase(url, "printasbitmap:")) {
        flags = kPrintAll | kPrintBitmap;
        area = url + std::strlen("printasbitmap:");
    } else if (StartsWithIgnoringAsciiCase(url, "print:")) {
        flags = kPrintAll;
        area = url + std::strlen("print:");
    } else {
        return false;
    }
    // Resolved as a load target; an unknown one prints the lowest level.
    ScriptThread* timeline = target != nullptr && s_hooks.resolveTargetChecked != nullptr
                                 ? s_hooks.resolveTargetChecked(this, nullptr, target)
                                 : nullptr;
    if (timeline == nullptr) PlayerTrace("Assertion: the print target does not resolve\n");
    DisplayList* list =
        timeline != nullptr && timeline->GetDisplayList() != nullptr ? timeline->GetDisplayList() : displayList;
    bool namedTarget = false;
    if (strcasecmp(area, "#bframe") == 0) {
        flags |= kPrintAreaFrame;
    } else if (strcasecmp(area, "#bmax") == 0) {
        flags |= kPrintAreaMax;
    } else if (target != nullptr && std::strcmp(target, "/") != 0 && list != nullptr) {
        list->printTarget = target;
        namedTarget = true;
    }
    PrintTimeline(timeline, flags);
    if (namedTarget) list->printTarget.clear();
    return true;
}

void CorePlayer::Print(PlatformPrintInfo* info, int32_t flags) {
    PlayerTrace("CorePlayer::Print\n");
    PlayerTrace("    from=%d to=%d\n", info->fromPage, info->toPage);
    PlayerTrace("    printSelection =%d\n", info->printSelection ? 1 : 0);
    PlayerTrace("    noPageNumbers  =%d\n", info->noPageNumbers ? 1 : 0);
    ScriptThread* timeline = info->timeline;
    PrintJob* job = printer->CreateJob(info);
    if (job == nullptr) return;
    if (job->Failed()) {
        delete job;
        return;
    }
    job->SetPrintOptions(flags);
    const bool wasPlaying = (timeline->Flags() & ScriptThread::kPlaying) != 0;
    const int32_t current = info->currentFrame;
    int32_t from = info->fromPage, to = info->toPage;
    if (info->printSelection) {
        if (info->printFrames > 0) {
            from = 1;
            for (int32_t n = 1; n <= info->printFrames; ++n) {
                if (NthPrintFrame(timeline, n) >= current) {
                    from = n;
                    break;
                }
            }
        } else {
            from = current + 1;
        }
        to = from;
    }
    SRECT area;
    if ((flags & kPrintAreaMax) != 0) {
        const int32_t pages = info->printFrames > 0 ? info->printFrames : timeline->NumFrames();
        for (int32_t n = 1; n <= pages; ++n)
            Union(&area, FrameBounds(timeline, info->printFrames > 0 ? NthPrintFrame(timeline, n) : n - 1));
        timeline->DrawFrame(current, true);
    } else if ((flags & kPrintAreaFrame) == 0) {
        const int32_t boundsFrame = timeline->FindLabel(kBoundsLabel, 0, false);
        if (boundsFrame >= 0) {
            area = FrameBounds(timeline, boundsFrame);
            timeline->DrawFrame(current, true);
        }
    }
    if (SRECT::IsEmpty(area) && (flags & kPrintAreaFrame) == 0) area = rootMovie->FrameRect();
    for (int32_t pageNumber = from; pageNumber <= to; ++pageNumber) {
        const int32_t frame = info->printFrames > 0 ? NthPrintFrame(timeline, pageNumber) : pageNumber - 1;
        if (frame < 0) break;
        SRECT page;
        if (!job->BeginPage(&page)) break;
        timeline->DrawFrame(frame, true);
        SObject* root = timeline->RootObject();
        const uint32_t visible = root != nullptr ? root->m_flags & SObject::kVisible : 0;
        if (root != nullptr) root->m_flags |= SObject::kVisible;
        SRECT pageArea = area;
        if ((flags & kPrintAreaFrame) != 0 && root != nullptr) root->CalcBounds(&pageArea, false);
        if ((flags & kPrintBitmap) != 0)
            PrintPageAsBitmap(timeline, job, pageArea, page);
        else
            PrintPageAsVector(timeline, job, pageArea, page);
        if (root != nullptr) root->m_flags = (root->m_flags & ~SObject::kVisible) | visible;
        job->EndPage();
        ++printedPages;
        if (displayList != nullptr) ResizeView(displayList, 0);
        if (job->Failed()) break;
    }
    job->EndDocument();
    delete job;
    timeline->DrawFrame(current, true);
    if (wasPlaying) timeline->Play();
}

// The print area (twips) onto the page (page units): one scale both ways from the area's corner.
struct PrintPageMapping {
    double scale = 1;
    double areaX = 0, areaY = 0;
    double pageX = 0, pageY = 0;
    // What of the page prints (page units).
    SRECT page{0, 0, 0, 0};
    // toArea holds float terms.
    void ToPage(const GeomMatrix& toArea, const SPOINT& in, double* x, double* y) const {
        GeomPointF p;
        GeomMatrix::TransformPointF(toArea, GeomPointF{static_cast<float>(in.x), static_cast<float>(in.y)}, &p);
        *x = pageX + (p.x - areaX) * scale;
        *y = pageY + (p.y - areaY) * scale;
    }
};

namespace {

// The page rectangle x0..x1, y0..y1 (page units) grown by the object's filters, whose pixels are
// the print area's stage pixels; false when the object has none.
bool GrowByFilters(SObject* object, const PrintPageMapping& mapping, double* x0, double* y0, double* x1, double* y1) {
    if (CorePlayer::s_hooks.filteredBounds == nullptr) return false;
    const double perPixel = mapping.scale * kTwipsPerPixel;  // page units a stage pixel
    // Far places stay inside what a rectangle holds.
    const auto toPixels = [&](double page, double pageOrigin, double areaOrigin, bool up) {
        const double v = (page - pageOrigin) / perPixel + areaOrigin / kTwipsPerPixel;
        return static_cast<int32_t>(std::clamp(up ? std::ceil(v) : std::floor(v),
                                               static_cast<double>(SRECT::kUnboundedMin),
                                               static_cast<double>(SRECT::kUnboundedMax)));
    };
    SRECT pixels{toPixels(*x0, mapping.pageX, mapping.areaX, false), toPixels(*x1, mapping.pageX, mapping.areaX, true),
                 toPixels(*y0, mapping.pageY, mapping.areaY, false), toPixels(*y1, mapping.pageY, mapping.areaY, true)};
    if (!CorePlayer::s_hooks.filteredBounds(object, &pixels)) return false;
    const auto toPage = [&](int32_t v, double pageOrigin, double areaOrigin) {
        return pageOrigin + (v * double{kTwipsPerPixel} - areaOrigin) * mapping.scale;
    };
    *x0 = toPage(pixels.xmin, mapping.pageX, mapping.areaX), *x1 = toPage(pixels.xmax, mapping.pageX, mapping.areaX);
    *y0 = toPage(pixels.ymin, mapping.pageY, mapping.areaY), *y1 = toPage(pixels.ymax, mapping.pageY, mapping.areaY);
    // Only the page shows: a shadow cast far off it must not make the band too large to print
    // the object at all.
    *x0 = std::max<double>(*x0, mapping.page.xmin), *x1 = std::min<double>(*x1, mapping.page.xmax);
    *y0 = std::max<double>(*y0, mapping.page.ymin), *y1 = std::min<double>(*y1, mapping.page.ymax);
    return true;
}

}  // namespace

void CorePlayer::PrintPageAsVector(ScriptThread* timeline, PrintJob* job, const SRECT& area, const SRECT& page) {
    PrintObjectAsVector(timeline != nullptr ? timeline->RootObject() : nullptr, job, area, page);
}

void CorePlayer::PrintObjectAsVector(SObject* root, PrintJob* job, const SRECT& area, const SRECT& page) {
    uint32_t argb = rootMovie != nullptr ? rootMovie->BackgroundColor() : 0xFFFFFF;
    job->FillPageBackground(argb & 0xFFFFFF);
    job->SaveState();
    job->ClipToRect(page);
    const int64_t areaW = int64_t{area.xmax} - area.xmin, areaH = int64_t{area.ymax} - area.ymin;
    const int64_t pageW = int64_t{page.xmax} - page.xmin, pageH = int64_t{page.ymax} - page.ymin;
    if (root != nullptr && !SRECT::IsEmpty(area) && areaW > 0 && areaH > 0 && pageW > 0 && pageH > 0) {
        // The area keeps its aspect on the page, as on bitmap pages.
        PrintPageMapping mapping;
        mapping.scale = std::min(static_cast<double>(pageW) / static_cast<double>(areaW),
                                 static_cast<double>(pageH) / static_cast<double>(areaH));
        mapping.areaX = area.xmin, mapping.areaY = area.ymin;
        mapping.pageX = page.xmin, mapping.pageY = page.ymin;
        mapping.page = page;
        PrintObject(root, root->m_matrix, ColorTransform::FromRecord(root->m_cxform), mapping, job, 0);
    }
    job->RestoreState();
}

namespace {

// Siblings from first on while their depth is at most lastDepth, each mask with the siblings it
// clips; the first sibling left.
SObject* PrintSiblings(CorePlayer* player, SObject* first, int32_t lastDepth, const GeomMatrix& parentToArea,
                       const ColorTransform& cxform, const PrintPageMapping& mapping, PrintJob* job, int32_t nesting) {
    SObject* child = first;
    while (child != nullptr && child->m_depth <= lastDepth) {
        if (child->m_clipDepth != 0 && nesting < kMaxPrintNesting) {
            child = player->PrintClippedObjects(child, parentToArea, cxform, mapping, job, nesting);
            continue;
        }
        GeomMatrix childToArea;
        ColorTransform childCxform;
        ChildPlace(child, parentToArea, cxform, &childToArea, &childCxform);
        player->PrintObject(child, childToArea, childCxform, mapping, job, nesting);
        child = child->m_above;
    }
    return child;
}

}  // namespace

void CorePlayer::PrintObject(SObject* object, const GeomMatrix& toArea, const ColorTransform& cxform,
                             const PrintPageMapping& mapping, PrintJob* job, int32_t nesting) {
    // The renderer's own nesting limit: a self-nesting movie stops there.
    if (nesting >= kMaxPrintNesting || (object->m_flags & SObject::kVisible) == 0) return;
    // Only objects with a cached surface can have filters.
    if (object->m_cachedSurface != nullptr && s_hooks.filteredBounds != nullptr &&
        GetCurrentDwzVersion() >= kFirstPrintedFiltersVersion) {
        // The filtered image holds the object and its subtree as the screen shows them: drawn
        // again as paths on top, a blurred shape would print sharp.
        job->SaveState();
        const bool filtered = PrintObjectPixels(object, toArea, cxform, mapping, job, true);
        job->RestoreState();
        if (filtered) return;
    }
    PrintShape(object, toArea, cxform, mapping, job, false);
    PrintSiblings(this, object->m_bottomChild, INT32_MAX, toArea, cxform, mapping, job, nesting + 1);
}

SObject* CorePlayer::PrintClippedObjects(SObject* mask, const GeomMatrix& parentToArea, const ColorTransform& cxform,
                                         const PrintPageMapping& mapping, PrintJob* job, int32_t nesting) {
    const int32_t clipDepth = mask->m_clipDepth;
    job->SaveState();
    GeomMatrix maskToArea;
    ColorTransform maskCxform;
    ChildPlace(mask, parentToArea, cxform, &maskToArea, &maskCxform);
    PrintShape(mask, maskToArea, maskCxform, mapping, job, true);
    SObject* next = PrintSiblings(this, mask->m_above, clipDepth, parentToArea, cxform, mapping, job, nesting + 1);
    job->RestoreState();
    return next;
}

namespace {

// The bitmap fills of a shape about to print through its pixels, as the job is asked about them:
// each bitmap's indexed form (its colours as the movie gives them), the fill the first one makes.
// Fill() is that fill while every fill added is one the job prints masked and nothing refused.
class PrintMaskFills {
public:
    PrintMaskFills(ScriptPlayer* movie, PrintJob* job, const ColorTransform& cxform) : m_movie(movie), m_job(job) {
        // Opaque and clear pixels must stay so through the colour transform.
        uint16_t opaque[4] = {0, 0, 0, kOpaque}, clear[4] = {0, 0, 0, 0};
        cxform.ApplyToLanes(opaque, 1);
        cxform.ApplyToLanes(clear, 1);
        if (opaque[3] < kOpaque || clear[3] != 0) Refuse();
    }
    ~PrintMaskFills() {
        for (RFill* fill : m_fills) CorePlayer::s_hooks.deletePrintFill(fill);
    }
    PrintMaskFills(const PrintMaskFills&) = delete;
    PrintMaskFills& operator=(const PrintMaskFills&) = delete;

    void Refuse() { m_refused = true; }
    // A fill that is not solid: the bitmap character it names (-1: a gradient).
    void AddFill(int32_t bitmapId) {
        if (m_refused) return;
        const SCharacter* ch = bitmapId >= 0 ? m_movie->FindCharacter(bitmapId) : nullptr;
        if (ch == nullptr || ch->type != SCharacter::kBitmapObject || ch->data == nullptr ||
            CorePlayer::s_hooks.newPrintBitmapFill == nullptr || CorePlayer::s_hooks.deletePrintFill == nullptr) {
            Refuse();
            return;
        }
        auto indexed = std::make_unique<SBitmap>();
        if (!DecodeLosslessBits(ch->data, ch->dataLength, ch->tagCode == kTagDefineBitsLossless2, indexed.get(),
                                true)) {
            Refuse();
            return;
        }
        RFill* fill = CorePlayer::s_hooks.newPrintBitmapFill(indexed.get());
        m_bitmaps.push_back(std::move(indexed));
        m_fills.push_back(fill);
        if (fill == nullptr || !m_job->IsMaskBitmapFill(fill)) Refuse();
    }
    const RFill* Fill() const { return m_refused || m_fills.empty() ? nullptr : m_fills.front(); }

private:
    ScriptPlayer* m_movie;
    PrintJob* m_job;
    bool m_refused = false;
    // The fills reference the bitmaps: they go first (the destructor's loop), then these.
    std::vector<std::unique_ptr<SBitmap>> m_bitmaps;
    std::vector<RFill*> m_fills;
};

// A print band as the canvas its print mask is made from.
class PrintBandCanvas final : public Canvas {
public:
    PrintBandCanvas(uint32_t* pixels, int32_t width, int32_t height)
        : Canvas(nullptr, width, height, kFormatPremultipliedAlpha, kFlagCpuPixels) {
        SetBits(reinterpret_cast<uint8_t*>(pixels));
        SetRowBytes(width * static_cast<int32_t>(sizeof(uint32_t)));
    }
    bool HasBits() override { return true; }
};

// The mask's set bits are the band's opaque pixels, and print (its entry 1 is black).
constexpr int32_t kPrintMaskOn = 1;

// A solid colour (0xAARRGGBB) through the colour transform; false when it does not stay opaque.
bool SolidStaysOpaque(const ColorTransform& cxform, uint32_t* argb) {
    uint16_t lanes[4] = {static_cast<uint16_t>(*argb & 0xFF), static_cast<uint16_t>((*argb >> 8) & 0xFF),
                         static_cast<uint16_t>((*argb >> 16) & 0xFF), static_cast<uint16_t>(*argb >> 24)};
    cxform.ApplyToLanes(lanes, 1);
    if (lanes[3] < kOpaque) return false;
    *argb = uint32_t{0xFF} << 24 | uint32_t{lanes[2]} << 16 | uint32_t{lanes[1]} << 8 | lanes[0];
    return true;
}

}  // namespace

void CorePlayer::PrintShape(SObject* object, const GeomMatrix& toArea, const ColorTransform& cxform,
                            const PrintPageMapping& mapping, PrintJob* job, bool clipping) {
    const SCharacter* ch = object->m_character;
    if (ch == nullptr && object->m_recordObjects == nullptr && object->m_drawing == nullptr) return;
    if (ch != nullptr && ch->type == SCharacter::kEditText && !clipping) {
        // The page's text stays text where the job can draw it in the field's own fonts.
        GeomMatrix toAreaF = toArea;
        if (!toAreaF.IsFloat()) toAreaF.ToFloat();
        PrintPlace place;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        mapping.ToPage(toAreaF, SPOINT{0, 0}, &place.tx, &place.ty);
        mapping.ToPage(toAreaF, SPOINT{kPlaceUnit, 0}, &x1, &y1);
        mapping.ToPage(toAreaF, SPOINT{0, kPlaceUnit}, &x2, &y2);
        place.a = (x1 - place.tx) / kPlaceUnit, place.b = (y1 - place.ty) / kPlaceUnit;
        place.c = (x2 - place.tx) / kPlaceUnit, place.d = (y2 - place.ty) / kPlaceUnit;
        if (job->DrawText(object, place)) return;
    }
    if (ch == nullptr || ch->type != SCharacter::kShape || ch->player == nullptr || ch->data == nullptr) {
        // Sprites have no content of their own but what script drew into them; masks clip by
        // shapes only.
        if (clipping || (ch != nullptr && ch->type == SCharacter::kSprite && object->m_drawing == nullptr)) return;
        // A bitmap of one colour over clear pixels prints as that colour through its mask.
        uint32_t solid = 0;
        if (GetPrintSolidColor(object, &solid) && SolidStaysOpaque(cxform, &solid)) {
            PrintObjectPixels(object, toArea, cxform, mapping, job, false, true, &solid);
            return;
        }
        PrintObjectPixels(object, toArea, cxform, mapping, job);
        return;
    }
    ScriptPlayer* movie = ch->player;
    const uint8_t* base = movie->ScriptData();
    SShapeParser shape;
    shape.Init(movie, this, base, static_cast<int32_t>(ch->data - base), ch->dataLength, nullptr);
    if (!shape.ReadStyles(ch->tagCode)) return;
    PrintPathBuilder builder;
    // Fills of each style array apart: a style change with new styles starts new fill numbers.
    int32_t styleBase = 0;
    // Lines and fills other than solid colours are drawn through the shape's pixels.
    bool needsPixels = false;
    // Those pixels print masked when every one of them is opaque or clear: the bitmap fills are of
    // bitmaps the job prints masked, the solid fills stay opaque and there are no lines.
    PrintMaskFills masks(movie, job, cxform);
    const auto colorStyles = [&] {
        needsPixels = needsPixels || shape.LineCount() > 0;
        if (shape.LineCount() > 0) masks.Refuse();
        for (int32_t i = 1; i <= shape.FillCount(); ++i) {
            uint16_t lanes[4];
            const uint32_t argb = shape.FillColor(i - 1);
            if (argb == 0) {
                needsPixels = true;  // not a solid fill (or an invisible one)
                masks.AddFill(shape.FillBitmapId(i - 1));
                continue;
            }
            lanes[0] = argb & 0xFF, lanes[1] = (argb >> 8) & 0xFF, lanes[2] = (argb >> 16) & 0xFF,
            lanes[3] = argb >> 24;
            cxform.ApplyToLanes(lanes, 1);
            if (lanes[3] < kOpaque) masks.Refuse();
            builder.SetFillColor(styleBase + i, uint32_t{lanes[3]} << 24 | uint32_t{lanes[2]} << 16 |
                                                    uint32_t{lanes[1]} << 8 | lanes[0]);
        }
    };
    colorStyles();
    SPOINT pen{0, 0};
    SShapeEdge edge;
    for (int32_t result = shape.GetEdge(&edge); result != SShapeParser::kShapeEnd; result = shape.GetEdge(&edge)) {
        if (result != 0) {
            if ((result & kShapeStateNewStyles) != 0) {
                styleBase += kPrintStyleArrayStride;
                colorStyles();
            }
            if ((result & kShapeStateMoveTo) != 0) pen = SPOINT{shape.PenX(), shape.PenY()};
            continue;
        }
        const SPOINT to{edge.anchorX, edge.anchorY};
        const auto fill = [&](int32_t index) { return index > 0 ? styleBase + index : 0; };
        builder.AddEdge(pen, SPOINT{edge.controlX, edge.controlY}, to, edge.curved, fill(shape.Fill0()),
                        fill(shape.Fill1()));
        pen = to;
    }
    if (needsPixels && !clipping) {
        PrintObjectPixels(object, toArea, cxform, mapping, job, false, masks.Fill() != nullptr);
        return;
    }
    GeomMatrix toAreaF = toArea;
    if (!toAreaF.IsFloat()) toAreaF.ToFloat();
    builder.Emit(
        job, [&](const SPOINT& in, double* x, double* y) { mapping.ToPage(toAreaF, in, x, y); }, clipping);
}

bool CorePlayer::PrintObjectPixels(SObject* object, const GeomMatrix& toArea, const ColorTransform& cxform,
                                   const PrintPageMapping& mapping, PrintJob* job, bool filtered, bool masked,
                                   const uint32_t* solidColor) {
    if (s_hooks.drawPrintBand == nullptr) return !filtered;
    SRECT bounds;
    object->CalcBounds(&bounds, true);
    if (SRECT::IsEmpty(bounds)) return !filtered;
    // The bounds' corners on the page, out to whole page units.
    GeomMatrix toAreaF = toArea;
    if (!toAreaF.IsFloat()) toAreaF.ToFloat();
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool first = true;
    for (const SPOINT& corner : {SPOINT{bounds.xmin, bounds.ymin}, SPOINT{bounds.xmax, bounds.ymin},
                                 SPOINT{bounds.xmin, bounds.ymax}, SPOINT{bounds.xmax, bounds.ymax}}) {
        double x, y;
        mapping.ToPage(toAreaF, corner, &x, &y);
        x0 = first ? x : std::min(x0, x), x1 = first ? x : std::max(x1, x);
        y0 = first ? y : std::min(y0, y), y1 = first ? y : std::max(y1, y);
        first = false;
    }
    if (filtered && !GrowByFilters(object, mapping, &x0, &y0, &x1, &y1)) return false;
    const double pageX0 = std::floor(x0), pageY0 = std::floor(y0), pageX1 = std::ceil(x1), pageY1 = std::ceil(y1);
    if (!(pageX1 > pageX0 && pageY1 > pageY0) || pageX1 - pageX0 > kMaxBandsSide || pageY1 - pageY0 > kMaxBandsSide)
        return true;
    // A pixel for every 4 twips of the print area, fewer (8, 16, ... 64) while the bitmap is too large.
    const double areaW = (pageX1 - pageX0) / mapping.scale, areaH = (pageY1 - pageY0) / mapping.scale;
    int64_t w = 0, h = 0;
    int32_t shift = kFirstPixelShift;
    for (; shift <= kLastPixelShift; ++shift) {
        w = std::max<int64_t>(1, std::llround(areaW / (1 << shift)));
        h = std::max<int64_t>(1, std::llround(areaH / (1 << shift)));
        if (w <= kMaxBitmapSide && h <= kMaxBitmapSide && CanAllocatePrintBand(w, h)) break;
    }
    if (shift > kLastPixelShift) return true;  // no bitmap could be had: the object is left out
    // Object space -> print area -> page -> band twips.
    const double kx = static_cast<double>(w) * kTwipsPerPixel / (pageX1 - pageX0);
    const double ky = static_cast<double>(h) * kTwipsPerPixel / (pageY1 - pageY0);
    GeomMatrix areaToBand;
    GeomMatrix::SetScaleFloat(&areaToBand, static_cast<float>(mapping.scale * kx),
                              static_cast<float>(mapping.scale * ky));
    areaToBand.tx = static_cast<int32_t>(std::lround((mapping.pageX - mapping.areaX * mapping.scale - pageX0) * kx));
    areaToBand.ty = static_cast<int32_t>(std::lround((mapping.pageY - mapping.areaY * mapping.scale - pageY0) * ky));
    GeomMatrix toBand;
    GeomMatrix::Concat(&toAreaF, &areaToBand, &toBand);
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    // Filters keep their size on the stage: the print area stands for it.
    if (!s_hooks.drawPrintBand(object, toBand, cxform, !filtered, filtered ? &areaToBand : nullptr,
                               static_cast<int32_t>(w), static_cast<int32_t>(h), pixels.data()))
        return true;
    const SRECT at{static_cast<int32_t>(pageX0), static_cast<int32_t>(pageX1), static_cast<int32_t>(pageY0),
                   static_cast<int32_t>(pageY1)};
    if (masked) {
        PrintBandCanvas band(pixels.data(), static_cast<int32_t>(w), static_cast<int32_t>(h));
        // Without a mask (no memory for it) the band prints whole: over the page, as it shows.
        if (std::unique_ptr<SBitmap> mask = CreatePrintMask(&band, kPrintMaskOn)) {
            job->DrawMaskedBitmap(*mask, pixels.data(), static_cast<int32_t>(w), static_cast<int32_t>(h), at,
                                  solidColor);
            return true;
        }
    }
    job->PrintBitmapBand(pixels.data(), static_cast<int32_t>(w), static_cast<int32_t>(h), at);
    return true;
}

void CorePlayer::PrintPageAsBitmap(ScriptThread* timeline, PrintJob* job, const SRECT& area, const SRECT& page) {
    PrintObjectAsBitmap(timeline != nullptr ? timeline->RootObject() : nullptr, job, area, page);
}

void CorePlayer::PrintObjectAsBitmap(SObject* root, PrintJob* job, const SRECT& area, const SRECT& page) {
    const int64_t areaW = int64_t{area.xmax} - area.xmin, areaH = int64_t{area.ymax} - area.ymin;
    if (SRECT::IsEmpty(area) || areaW <= 0 || areaH <= 0) {
        PlayerTrace("Assertion: the print area is empty\n");
        return;
    }
    // The page keeps the area's aspect: shrunk in width or in height from its top-left corner.
    int64_t pageW = int64_t{page.xmax} - page.xmin, pageH = int64_t{page.ymax} - page.ymin;
    if (pageW <= 0 || pageH <= 0) return;
    if (pageW * areaH > pageH * areaW)
        pageW = std::max<int64_t>(1, pageH * areaW / areaH);
    else
        pageH = std::max<int64_t>(1, pageW * areaH / areaW);
    // Bands are drawn at no more than 200 dots per inch.
    int64_t bandsW = pageW, bandsH = pageH;
    const int32_t resX = job->ResolutionX(), resY = job->ResolutionY();
    if (resX > kMaxPrintDpi || resY > kMaxPrintDpi) {
        bandsW = resX > 0 ? (pageW * kMaxPrintDpi * 2 + resX) / (2 * int64_t{resX}) : pageW;
        bandsH = resY > 0 ? (pageH * kMaxPrintDpi * 2 + resY) / (2 * int64_t{resY}) : pageH;
    }
    if (bandsW <= 0 || bandsH <= 0 || bandsW > kMaxBandsSide || bandsH > kMaxBandsSide) return;
    int32_t columns = 1, rows = 1;
    ChooseBitmapTiles(bandsW, bandsH, kMaxBitmapSide, &columns, &rows, this);

    // Area twips to band twips: one scale both ways (the page kept the aspect), each band shifted by
    // whole pixels so that the bands join without seams.
    const double scale = static_cast<double>(bandsW) * kTwipsPerPixel / static_cast<double>(areaW);
    const uint32_t background =
        0xFF000000u | (rootMovie != nullptr ? rootMovie->BackgroundColor() & 0xFFFFFF : 0xFFFFFF);
    std::vector<uint32_t> pixels;
    for (int32_t row = 0; row < rows; ++row) {
        const int64_t y0 = bandsH * row / rows, y1 = bandsH * (row + 1) / rows;
        for (int32_t column = 0; column < columns; ++column) {
            const int64_t x0 = bandsW * column / columns, x1 = bandsW * (column + 1) / columns;
            const auto w = static_cast<int32_t>(x1 - x0), h = static_cast<int32_t>(y1 - y0);
            // After the last attempt a band may still be too large: it cannot be made and is left out.
            if (w <= 0 || h <= 0 || w > kMaxBitmapSide || h > kMaxBitmapSide || !CanAllocatePrintBand(w, h)) continue;
            pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), background);
            if (root != nullptr && s_hooks.drawPrintBand != nullptr) {
                GeomMatrix toBand;
                GeomMatrix::SetScaleFloat(&toBand, static_cast<float>(scale), static_cast<float>(scale));
                toBand.tx =
                    static_cast<int32_t>(std::lround(-area.xmin * scale - static_cast<double>(x0) * kTwipsPerPixel));
                toBand.ty =
                    static_cast<int32_t>(std::lround(-area.ymin * scale - static_cast<double>(y0) * kTwipsPerPixel));
                GeomMatrix own = root->m_matrix, objectToBand;
                GeomMatrix::Concat(&own, &toBand, &objectToBand);
                if (!s_hooks.drawPrintBand(root, objectToBand, ColorTransform::FromRecord(root->m_cxform), false,
                                           nullptr, w, h, pixels.data()))
                    continue;  // this band is left out
            }
            // The band's place on the page, in page units.
            const SRECT at{static_cast<int32_t>(page.xmin + (x0 * pageW * 2 + bandsW) / (2 * bandsW)),
                           static_cast<int32_t>(page.xmin + (x1 * pageW * 2 + bandsW) / (2 * bandsW)),
                           static_cast<int32_t>(page.ymin + (y0 * pageH * 2 + bandsH) / (2 * bandsH)),
                           static_cast<int32_t>(page.ymin + (y1 * pageH * 2 + bandsH) / (2 * bandsH))};
            job->PrintBitmapBand(pixels.data(), w, h, at);
        }
    }
}
