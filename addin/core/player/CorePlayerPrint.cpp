// Printing: which frames become pages, the print area and its scaling, page by page through the
// platform printer.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/URLRequest.h"
#include "core/player/PlatformPrinter.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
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
    ScriptThread* timeline = target != nullptr && s_resolveTargetChecked != nullptr
                                 ? s_resolveTargetChecked(this, nullptr, target)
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

void CorePlayer::PrintPageAsVector(ScriptThread*, PrintJob* job, const SRECT&, const SRECT& page) {
    uint32_t argb = rootMovie != nullptr ? rootMovie->BackgroundColor() : 0xFFFFFF;
    job->FillPageBackground(argb & 0xFFFFFF);
    job->SaveState();
    job->ClipToRect(page);
    // The objects' paths come with the display list's edge records (its render parts).
    job->RestoreState();
}

void CorePlayer::PrintPageAsBitmap(ScriptThread* timeline, PrintJob* job, const SRECT& area, const SRECT& page) {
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
    SObject* root = timeline != nullptr ? timeline->RootObject() : nullptr;
    const uint32_t background =
        0xFF000000u | (rootMovie != nullptr ? rootMovie->BackgroundColor() & 0xFFFFFF : 0xFFFFFF);
    std::vector<uint32_t> pixels;
    for (int32_t row = 0; row < rows; ++row) {
        const int64_t y0 = bandsH * row / rows, y1 = bandsH * (row + 1) / rows;
        for (int32_t column = 0; column < columns; ++column) {
            const int64_t x0 = bandsW * column / columns, x1 = bandsW * (column + 1) / columns;
            const auto w = static_cast<int32_t>(x1 - x0), h = static_cast<int32_t>(y1 - y0);
            if (w <= 0 || h <= 0) continue;
            pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), background);
            if (root != nullptr && s_drawPrintBand != nullptr) {
                GeomMatrix toBand;
                GeomMatrix::SetScaleFloat(&toBand, static_cast<float>(scale), static_cast<float>(scale));
                toBand.tx =
                    static_cast<int32_t>(std::lround(-area.xmin * scale - static_cast<double>(x0) * kTwipsPerPixel));
                toBand.ty =
                    static_cast<int32_t>(std::lround(-area.ymin * scale - static_cast<double>(y0) * kTwipsPerPixel));
                if (!s_drawPrintBand(root, toBand, w, h, pixels.data())) continue;  // this band is left out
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
