#include "core/player/CairoPdfPrinter.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstring>

namespace {

constexpr double kLetterWidth = 612;
constexpr double kLetterHeight = 792;

class CairoPdfJob : public PrintJob {
public:
    explicit CairoPdfJob(const std::string& file)
        : m_surface(cairo_pdf_surface_create(file.c_str(), kLetterWidth, kLetterHeight)),
          m_cr(cairo_create(m_surface)) {}
    ~CairoPdfJob() override {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    bool Failed() override { return cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS; }
    bool BeginPage(SRECT* page) override {
        if (Failed()) return false;
        *page = SRECT{0, static_cast<int32_t>(kLetterWidth), 0, static_cast<int32_t>(kLetterHeight)};
        return true;
    }
    void EndPage() override { cairo_show_page(m_cr); }
    void EndDocument() override { cairo_surface_finish(m_surface); }
    void SaveState() override { cairo_save(m_cr); }
    void RestoreState() override { cairo_restore(m_cr); }
    void ClipToRect(const SRECT& r) override {
        cairo_rectangle(m_cr, r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin);
        cairo_clip(m_cr);
    }
    void FillPageBackground(uint32_t rgb) override {
        cairo_set_source_rgb(m_cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
        cairo_paint(m_cr);
    }

    void BeginPath() override { cairo_new_path(m_cr); }
    void MoveTo(double x, double y) override { cairo_move_to(m_cr, x, y); }
    void LineTo(double x, double y) override { cairo_line_to(m_cr, x, y); }
    void CurveTo(double controlX, double controlY, double x, double y) override {
        CairoPrintDrawing::QuadraticTo(m_cr, controlX, controlY, x, y);
    }
    void ClosePath() override { cairo_close_path(m_cr); }
    void FillPath(uint32_t argb) override {
        cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_source_rgba(m_cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                              (argb >> 24) / 255.0);
        cairo_fill(m_cr);
    }
    void ClipPath() override {
        cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(m_cr);
    }
    void PrintBitmapBand(const uint32_t* pixels, int32_t width, int32_t height, const SRECT& at) override {
        CairoPrintDrawing::PaintBand(m_cr, pixels, width, height, at, false);
    }

private:
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

}  // namespace

void CairoPrintDrawing::QuadraticTo(cairo_t* cr, double controlX, double controlY, double x, double y) {
    double x0 = x, y0 = y;
    if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
    cairo_curve_to(cr, x0 + 2 * (controlX - x0) / 3, y0 + 2 * (controlY - y0) / 3, x + 2 * (controlX - x) / 3,
                   y + 2 * (controlY - y) / 3, x, y);
}

void CairoPrintDrawing::PaintBand(cairo_t* cr, const uint32_t* pixels, int32_t width, int32_t height, const SRECT& at,
                                  bool opaque) {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    cairo_surface_t* image =
        cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }
    cairo_surface_flush(image);
    unsigned char* rows = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(rows + static_cast<size_t>(y) * static_cast<size_t>(stride),
                    pixels + static_cast<size_t>(y) * static_cast<size_t>(width), static_cast<size_t>(width) * 4);
    cairo_surface_mark_dirty(image);
    cairo_save(cr);
    cairo_rectangle(cr, at.xmin, at.ymin, at.xmax - at.xmin, at.ymax - at.ymin);
    cairo_clip(cr);
    cairo_translate(cr, at.xmin, at.ymin);
    cairo_scale(cr, static_cast<double>(at.xmax - at.xmin) / width, static_cast<double>(at.ymax - at.ymin) / height);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
}

bool CairoPdfPrinter::RunPrintDialog(PlatformPrintInfo*) { return true; }

PrintJob* CairoPdfPrinter::CreateJob(PlatformPrintInfo*) {
    m_lastFile = m_folder + "/job-" + std::to_string(++m_jobs) + ".pdf";
    return new CairoPdfJob(m_lastFile);
}
