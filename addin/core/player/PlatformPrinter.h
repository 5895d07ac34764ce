#pragma once

#include <cstdint>

#include "core/SRECT.h"

class RFill;
class SBitmap;
class ScriptThread;
class SObject;

// Where an object lies on the page: its point (x, y) in twips is at (a x + c y + tx, b x + d y + ty)
// in page units.
struct PrintPlace {
    double a = 1, b = 0, c = 0, d = 1;
    double tx = 0, ty = 0;
};

// What one print job records: the printed timeline, its "#p" frames and the page range.
struct PlatformPrintInfo {
    int32_t currentFrame = 0;
    int32_t printFrames = 0;  // frames labelled "#p"
    int32_t minPage = 1;
    int32_t maxPage = 1;
    int32_t fromPage = 1;
    int32_t toPage = 1;
    bool printSelection = false;
    bool noPageNumbers = false;
    bool savedModal = false;
    ScriptThread* timeline = nullptr;
};

// One job of the platform's printer: pages in page units (points), a graphics context for vector
// pages and bitmap bands.
class PrintJob {
public:
    virtual ~PrintJob() = default;
    virtual bool Failed() = 0;
    // The printable page rectangle; false when the page cannot begin.
    virtual bool BeginPage(SRECT* page) = 0;
    virtual void EndPage() = 0;
    virtual void EndDocument() = 0;
    virtual int32_t ResolutionX() { return 72; }
    virtual int32_t ResolutionY() { return 72; }
    // The paper and its printable page in device units, and the orientation (0 landscape, 1
    // portrait); by default a portrait US Letter page printable to its edges.
    static constexpr int32_t kLandscape = 0;
    static constexpr int32_t kPortrait = 1;
    virtual uint32_t PaperWidth() { return static_cast<uint32_t>(612 * ResolutionX() / 72); }
    virtual uint32_t PaperHeight() { return static_cast<uint32_t>(792 * ResolutionY() / 72); }
    virtual uint32_t PageWidth() { return PaperWidth(); }
    virtual uint32_t PageHeight() { return PaperHeight(); }
    virtual int32_t Orientation() { return kPortrait; }
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    virtual void ClipToRect(const SRECT& rect) = 0;
    virtual void FillPageBackground(uint32_t rgb) = 0;
    // Vector pages (page units): a path of closed figures, filled with a colour (0xAARRGGBB, not
    // premultiplied) by the even-odd rule, or added to the clip. A job that cannot draw paths leaves
    // them out.
    virtual void BeginPath() {}
    virtual void MoveTo(double /*x*/, double /*y*/) {}
    virtual void LineTo(double /*x*/, double /*y*/) {}
    // A quadratic curve from the current point through the control point.
    virtual void CurveTo(double /*controlX*/, double /*controlY*/, double /*x*/, double /*y*/) {}
    virtual void ClosePath() {}
    virtual void FillPath(uint32_t /*argb*/) {}
    virtual void ClipPath() {}
    // Strokes the path (page units wide, 0xAARRGGBB) and ends it.
    virtual void StrokePath(double /*width*/, uint32_t /*argb*/) {}
    // A text field in device fonts drawn as text at its place; false when the job cannot, and the
    // field prints as pixels.
    virtual bool DrawText(SObject* /*field*/, const PrintPlace& /*place*/) { return false; }
    // Vector pages: whether the fill prints as a bitmap under a one-bit mask (a bitmap fill of an
    // indexed bitmap whose colours are all opaque or clear). A job that cannot answers false.
    virtual bool IsMaskBitmapFill(const RFill* /*fill*/) { return false; }
    // Vector pages: the band's pixels where its print mask (a one-bit bitmap of the band's size,
    // CreatePrintMask) shows its black entry, scaled into the rectangle (page units), in the solid
    // colour (0xAARRGGBB) when given, else in their own; elsewhere the page stays as it is.
    virtual void DrawMaskedBitmap(SBitmap& /*mask*/, const uint32_t* /*pixels*/, int32_t /*width*/, int32_t /*height*/,
                                  const SRECT& /*at*/, const uint32_t* /*solidColor*/) {}
    // The player's print flags for the job, before its first page (bitmap pages or vector ones).
    virtual void SetPrintOptions(int32_t /*flags*/) {}
    // One band of a bitmap page: width x height premultiplied pixels (0xAARRGGBB, rows packed; a
    // page's bands are opaque), scaled into the rectangle at (page units) over what is there. A job
    // that cannot print bitmaps leaves it out.
    virtual void PrintBitmapBand(const uint32_t* /*pixels*/, int32_t /*width*/, int32_t /*height*/,
                                 const SRECT& /*at*/) {}
};

// The platform's print service: the dialog and the job.
class PlatformPrinter {
public:
    virtual ~PlatformPrinter() = default;
    virtual bool RunPrintDialog(PlatformPrintInfo* info) = 0;
    virtual PrintJob* CreateJob(PlatformPrintInfo* info) = 0;
};
