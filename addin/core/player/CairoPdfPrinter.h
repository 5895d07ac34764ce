#pragma once

#include <string>

#include "core/player/PlatformPrinter.h"

typedef struct _cairo cairo_t;

// What the printers that draw their pages with cairo share.
namespace CairoPrintDrawing {
// The core's quadratic curve from the current point, as the cubic of the same curve.
void QuadraticTo(cairo_t* cr, double controlX, double controlY, double x, double y);
// A band of width x height pixels (0xAARRGGBB premultiplied, rows packed), copied (the document
// refers to its image until the page is written) and painted scaled into `at`; `opaque` drops
// the alpha bytes.
void PaintBand(cairo_t* cr, const uint32_t* pixels, int32_t width, int32_t height, const SRECT& at, bool opaque);
}  // namespace CairoPrintDrawing

// Stand-in for the platform's print service: every job becomes a PDF file, its pages US Letter
// in points, written by cairo into the folder given ("job-1.pdf", "job-2.pdf", ...). The dialog
// always accepts.
class CairoPdfPrinter : public PlatformPrinter {
public:
    explicit CairoPdfPrinter(std::string folder) : m_folder(std::move(folder)) {}
    bool RunPrintDialog(PlatformPrintInfo* info) override;
    PrintJob* CreateJob(PlatformPrintInfo* info) override;
    // The file of the last job made.
    const std::string& LastFile() const { return m_lastFile; }

private:
    std::string m_folder;
    std::string m_lastFile;
    int32_t m_jobs = 0;
};
