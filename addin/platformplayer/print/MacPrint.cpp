// The player's printer: panels, the 360-dot PDF pages and the hand-over to the print operation.
#include "platformplayer/print/MacPrint.h"

#include <cairo-pdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/CairoPdfPrinter.h"
#include "core/raster/BitmapFill.h"
#include "core/raster/RFill.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/device/MacTextDevice.h"
#include "platformplayer/CommonPlayerServices.h"

MacPrintJob::~MacPrintJob() { EndJob(); }

bool MacPrintJob::BeginJob() {
    EndJob();
    printInfo = MacPrint::SharedPrintInfo();
    printView = std::make_unique<ZV_PlayerPrintView>(this);
    if (printView != nullptr) {
        PlayerTrace("We have a good mMasterPrintView %p and mNSPrintInfo\n", static_cast<void*>(printView.get()));
        return true;
    }
    EndJob();
    return false;
}

void MacPrintJob::EndJob() {
    if (printOperation && CurrentPrintOperation() == this) SetCurrentPrintOperation(nullptr);
    printOperation = false;
    printView.reset();
}

bool MacPrintJob::CreatePrintOperation() {
    printOperation = true;
    SetCurrentPrintOperation(this);
    return true;
}

namespace {

int32_t ClampPage(int32_t page, int32_t minPage, int32_t maxPage) {
    if (page > maxPage) return maxPage;
    if (page < minPage) return minPage;
    return page;
}

// The point sizes as dots, rounded as the paper sizes are.
int32_t Dots(double points, double resolution) { return static_cast<int32_t>(points * resolution / 72 + 0.5); }

constexpr double kTwipsPerPixel = 20;
constexpr uint32_t kOpaqueAlpha = 255;

// 0xAARRGGBB, not premultiplied.
void SetSourceColor(cairo_t* context, uint32_t argb) {
    cairo_set_source_rgba(context, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
}

}  // namespace

NSPrintInfo& MacPrint::SharedPrintInfo() {
    static NSPrintInfo shared;
    return shared;
}

MacPrint::~MacPrint() = default;

bool MacPrint::RunPrintDialogs(MacPrintJob* job) {
    const ScriptPlayer* movie = m_player != nullptr ? m_player->RootMovie() : nullptr;
    const auto movieChanged = [&] {
        return m_player != nullptr && (!IsPlayerAlive(m_player) || m_player->RootMovie() != movie);
    };
    if (job->GetKind() != MacPrintJob::kCocoaImplementation) PlayerTrace("Assertion: not a Cocoa print job\n");
    if (job->BeginJob()) {
        if (!s_host.runPageLayout || !s_host.runPrintPanel) {
            PlayerTrace("No print panels: the print job is cancelled\n");
        } else {
            const bool laidOut = s_host.runPageLayout(job->printInfo);
            if (movieChanged()) return false;
            if (laidOut) {
                SharedPrintInfo() = job->printInfo;
                job->CreatePrintOperation();
                const bool accepted = s_host.runPrintPanel(job->printInfo);
                if (movieChanged()) return false;
                if (accepted) {
                    job->firstPage = ClampPage(job->printInfo.firstPage, job->minPage, job->maxPage);
                    job->lastPage = ClampPage(job->printInfo.lastPage, job->minPage, job->maxPage);
                    return true;
                }
            }
        }
    }
    job->EndJob();
    return false;
}

bool MacPrint::RunPrintDialog(PlatformPrintInfo* info) {
    m_job = std::make_shared<MacPrintJob>();
    m_job->minPage = info->minPage;
    m_job->maxPage = info->maxPage;
    if (!RunPrintDialogs(m_job.get())) {
        m_job.reset();
        return false;
    }
    info->fromPage = m_job->firstPage;
    info->toPage = m_job->lastPage;
    return true;
}

PrintJob* MacPrint::CreateJob(PlatformPrintInfo*) {
    if (m_job == nullptr) return nullptr;
    return new MacPdfPrinter(m_job);
}

MacPdfPrinter::MacPdfPrinter(std::shared_ptr<MacPrintJob> job) : m_job(std::move(job)) {
    if (m_job->GetKind() != MacPrintJob::kCocoaImplementation) PlayerTrace("Assertion: not a Cocoa print job\n");
    PlayerTrace("mHRes = %f, mVRes = %f\n", hRes, vRes);
    NSPrintInfo& info = m_job->printInfo;
    pageWidth = Dots(info.paperWidth, hRes);
    pageHeight = Dots(info.paperHeight, vRes);
    printWidth = Dots(info.imageableWidth, hRes);
    printHeight = Dots(info.imageableHeight, vRes);
    PlayerTrace("Mac reports paper size in dpi, width and ht: %d, %d\n", printWidth, printHeight);
    printWidth2 = printWidth;
    printHeight2 = printHeight;
    portrait = info.portrait;
    info.leftMargin = info.rightMargin = info.topMargin = info.bottomMargin = 0;

    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && folder[0] == '/' ? folder : "/tmp") + "/print-XXXXXX.pdf";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) {
        PlayerTrace("Assertion: no temporary file for the print job\n");
        return;
    }
    ::close(fd);
    m_tempPath = name.data();
    m_surface = cairo_pdf_surface_create(m_tempPath.c_str(), info.paperWidth, info.paperHeight);
    m_context = cairo_create(m_surface);
    if (cairo_status(m_context) != CAIRO_STATUS_SUCCESS) PlayerTrace("Assertion: no PDF context for the print job\n");
}

MacPdfPrinter::~MacPdfPrinter() {
    if (m_context != nullptr) cairo_destroy(m_context);
    if (m_surface != nullptr) cairo_surface_destroy(m_surface);
    if (!m_tempPath.empty()) ::unlink(m_tempPath.c_str());
}

bool MacPdfPrinter::BeginPage(SRECT* page) {
    PlayerTrace("==== StartPage ====\n");
    if (m_context == nullptr || cairo_status(m_context) != CAIRO_STATUS_SUCCESS) return false;
    const NSPrintInfo& info = m_job->printInfo;
    cairo_identity_matrix(m_context);
    cairo_reset_clip(m_context);
    // The imageable bounds are measured from the paper's bottom: their top is this far down.
    cairo_translate(m_context, info.imageableX, info.paperHeight - (info.imageableY + info.imageableHeight));
    cairo_scale(m_context, 72 / hRes, 72 / vRes);
    *page = SRECT{0, printWidth, 0, printHeight};
    return true;
}

void MacPdfPrinter::EndPage() {
    PlayerTrace("==== EndPage ====\n");
    PlayerTrace("PlatformPrinter::EndPage()\n");
    if (m_context == nullptr) return;
    cairo_show_page(m_context);
    ++m_pages;
}

void MacPdfPrinter::EndDocument() {
    PlayerTrace("==== EndPrint ====\n");
    if (m_context == nullptr) return;
    cairo_destroy(m_context);
    m_context = nullptr;
    cairo_surface_finish(m_surface);
    cairo_surface_destroy(m_surface);
    m_surface = nullptr;
    struct stat written {};
    if (m_tempPath.empty() || ::stat(m_tempPath.c_str(), &written) != 0 || written.st_size == 0 || m_pages == 0) {
        PlayerTrace("Assertion: the printed PDF is missing\n");
        return;
    }
    if (m_job->printView != nullptr) {
        m_job->printView->setDocument(m_tempPath, m_pages);
        if (MacPrint::s_host.runOperation) MacPrint::s_host.runOperation(*m_job->printView, m_job->printInfo);
    }
}

void MacPdfPrinter::ClipToRect(const SRECT& r) {
    cairo_rectangle(m_context, r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin);
    cairo_clip(m_context);
}

void MacPdfPrinter::FillPageBackground(uint32_t rgb) {
    cairo_set_source_rgb(m_context, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    cairo_rectangle(m_context, 0, 0, printWidth, printHeight);
    cairo_fill_preserve(m_context);
    cairo_clip(m_context);
}

void MacPdfPrinter::BeginPath() {
    cairo_new_path(m_context);
    segmentDrawn = 0;
}

void MacPdfPrinter::BeginPath(int32_t figuresClose) {
    BeginPath();
    closeFigures = figuresClose;
}

void MacPdfPrinter::MoveTo(double x, double y) {
    if (segmentDrawn != 0 && (!openPathMode || closeFigures != 0)) cairo_close_path(m_context);
    cairo_move_to(m_context, x, y);
}

void MacPdfPrinter::LineTo(double x, double y) {
    PlayerTrace("in PlatformPrinter::LineTo\n");
    cairo_line_to(m_context, x, y);
    segmentDrawn = 1;
}

void MacPdfPrinter::CurveTo(double controlX, double controlY, double x, double y) {
    CairoPrintDrawing::QuadraticTo(m_context, controlX, controlY, x, y);
    segmentDrawn = 1;
}

void MacPdfPrinter::ClosePath() {
    if (segmentDrawn == 0 || (openPathMode && closeFigures == 0)) return;
    cairo_close_path(m_context);
}

void MacPdfPrinter::FillPath(uint32_t argb) {
    SetSourceColor(m_context, argb);
    cairo_set_fill_rule(m_context, evenOdd != 0 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(m_context);
    segmentDrawn = 0;
}

void MacPdfPrinter::ClipPath() {
    cairo_set_fill_rule(m_context, evenOdd != 0 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(m_context);
    segmentDrawn = 0;
}

void MacPdfPrinter::StrokePath(double width, uint32_t argb) {
    cairo_save(m_context);
    SetSourceColor(m_context, argb);
    cairo_set_line_width(m_context, width);
    cairo_stroke(m_context);
    cairo_restore(m_context);
    segmentDrawn = 0;
}

bool MacPdfPrinter::DrawText(SObject* field, const PrintPlace& place) {
    RichEdit* edit = EditTextObject::Get(field);
    if (m_context == nullptr || edit == nullptr || (edit->flags() & RichEdit::kEmbeddedFonts) != 0) return false;
    auto* device = dynamic_cast<MacTextDevice*>(&edit->device());
    if (device == nullptr) return false;
    cairo_save(m_context);
    // The device draws in pixels of the field's space, 20 twips each.
    cairo_matrix_t toPage;
    cairo_matrix_init(&toPage, place.a, place.b, place.c, place.d, place.tx, place.ty);
    cairo_transform(m_context, &toPage);
    cairo_scale(m_context, kTwipsPerPixel, kTwipsPerPixel);
    device->BeginDraw(m_context);
    edit->Draw(nullptr);
    device->EndDraw();
    cairo_restore(m_context);
    return true;
}

bool MacPdfPrinter::IsMaskBitmapFill(const RFill* fill) {
    if (!vectorMode) PlayerTrace("Assertion: MacPdfPrinter::IsMaskBitmapFill on a bitmap page\n");
    if (fill == nullptr || fill->type != RFill::kBitmap || fill->typeData == nullptr) return false;
    SBitmap* bitmap = static_cast<const BitmapFillData*>(fill->typeData)->bitmap;
    if (bitmap == nullptr || bitmap->GetFormat() > SBitmap::kFormat8BitIndexed || bitmap->GetBits() == nullptr)
        return false;
    const uint8_t* table = bitmap->GetColorTable();
    if (table == nullptr) return false;
    int32_t count = 0;
    std::memcpy(&count, table, sizeof count);
    if (count < 0 || count > SBitmap::kColorTableEntries) return false;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t argb = 0;
        std::memcpy(&argb, table + SBitmap::kColorTableHeader + 4 * static_cast<size_t>(i), sizeof argb);
        const uint32_t alpha = argb >> 24;
        if (alpha != 0 && alpha != kOpaqueAlpha) return false;
    }
    return true;
}

void MacPdfPrinter::DrawMaskedBitmap(SBitmap& mask, const uint32_t* pixels, int32_t width, int32_t height,
                                     const SRECT& at, const uint32_t* solidColor) {
    if (!vectorMode) PlayerTrace("Assertion: MacPdfPrinter::DrawMaskedBitmap on a bitmap page\n");
    if (m_context == nullptr || pixels == nullptr || width <= 0 || height <= 0 || at.xmax <= at.xmin ||
        at.ymax <= at.ymin)
        return;
    // The print mask: one bit a pixel, most significant first, printing where its colour entry is
    // black.
    const uint8_t* table = mask.GetColorTable();
    if (mask.GetFormat() != SBitmap::kFormat1Bit || mask.GetWidth() != width || mask.GetHeight() != height ||
        table == nullptr)
        return;
    uint32_t entries[2] = {};
    std::memcpy(entries, table + SBitmap::kColorTableHeader, sizeof entries);
    const uint32_t printedBit = (entries[1] & 0xFFFFFFu) == 0 ? 1 : 0;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    mask.LockBits(false);
    const uint8_t* maskBits = mask.GetBits();
    const int32_t maskStride = mask.GetRowBytes();
    if (maskBits == nullptr) {
        mask.UnlockBits();
        cairo_surface_destroy(surface);
        return;
    }
    // cairo packs its bits in 32-bit words in the machine's order.
    cairo_surface_flush(surface);
    unsigned char* bits = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = maskBits + static_cast<ptrdiff_t>(y) * maskStride;
        auto* row = reinterpret_cast<uint32_t*>(bits + static_cast<ptrdiff_t>(y) * stride);
        for (int32_t x = 0; x < width; ++x) {
            if (((in[x >> 3] >> (7 - (x & 7))) & 1u) != printedBit) continue;
            const int32_t bit = std::endian::native == std::endian::little ? x % 32 : 31 - x % 32;
            row[x / 32] |= uint32_t{1} << bit;
        }
    }
    mask.UnlockBits();
    cairo_surface_mark_dirty(surface);
    cairo_save(m_context);
    cairo_rectangle(m_context, at.xmin, at.ymin, at.xmax - at.xmin, at.ymax - at.ymin);
    cairo_clip(m_context);
    cairo_translate(m_context, at.xmin, at.ymin);
    cairo_scale(m_context, static_cast<double>(at.xmax - at.xmin) / width,
                static_cast<double>(at.ymax - at.ymin) / height);
    cairo_surface_t* image = nullptr;
    if (solidColor != nullptr) {
        const auto component = [&](int32_t shift) { return ((*solidColor >> shift) & 0xFF) / 255.0; };
        cairo_set_source_rgb(m_context, component(16), component(8), component(0));
    } else {
        // Where the mask lets them through the pixels are opaque, so their premultiplied values
        // are their colours.
        image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)),
                                                    CAIRO_FORMAT_RGB24, width, height,
                                                    width * static_cast<int>(sizeof(uint32_t)));
        cairo_set_source_surface(m_context, image, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(m_context), CAIRO_FILTER_NEAREST);
    }
    cairo_mask_surface(m_context, surface, 0, 0);
    cairo_restore(m_context);
    if (image != nullptr) cairo_surface_destroy(image);
    cairo_surface_destroy(surface);
}

void MacPdfPrinter::SetPrintOptions(int32_t flags) { vectorMode = (flags & CorePlayer::kPrintBitmap) == 0; }

void MacPdfPrinter::PrintBitmapBand(const uint32_t* pixels, int32_t width, int32_t height, const SRECT& at) {
    // The band's premultiplied pixels go over the page: what the band leaves unpainted (an
    // object's band starts clear) keeps the paper or the page's background.
    CairoPrintDrawing::PaintBand(m_context, pixels, width, height, at, false);
}
