#pragma once
// The player's printer: the page layout and print panels, run modally by the program's print host,
// then each page drawn by cairo at 360 dots per inch into a temporary PDF that the print operation
// sends to the chosen printer (MacPrint_CocoaImplementation.h). Without a host (headless)
// the panels are cancelled at once, traced, and nothing prints. Main thread only.
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/player/PlatformPrinter.h"
#include "platformplayer/print/MacPrint_CocoaImplementation.h"

class CorePlayer;

// One job: the range the core allows and the one the user chose, its print info, operation and
// view.
class MacPrintJob {
public:
    static constexpr int32_t kCocoaImplementation = 1;
    virtual ~MacPrintJob();
    // Ends any job before; takes the shared print info and makes the print view.
    virtual bool BeginJob();
    // Gives up the current operation (when it is this job's) and the view.
    virtual void EndJob();
    virtual int32_t GetKind() const { return kCocoaImplementation; }
    // The operation on the view and the print info, made the current one; no panel of its own.
    bool CreatePrintOperation();

    int32_t minPage = 0, maxPage = 0;
    int32_t firstPage = 0, lastPage = 0;
    bool printOperation = false;
    NSPrintInfo printInfo;
    std::unique_ptr<ZV_PlayerPrintView> printView;
};

// The pages of one job as a PDF of 360-dot-per-inch pages: the core draws in dots, y growing
// downwards from the top of the printable area. EndDocument completes the file and hands it to
// the job's print operation; the temporary file goes with the printer.
class MacPdfPrinter : public PrintJob {
public:
    static constexpr double kResolution = 360;
    // Keeps the job: a script's job may still print after the player starts another.
    explicit MacPdfPrinter(std::shared_ptr<MacPrintJob> job);
    ~MacPdfPrinter() override;

    bool Failed() override { return failed; }
    bool BeginPage(SRECT* page) override;  // StartPage
    void EndPage() override;
    void EndDocument() override;  // EndPrint
    int32_t ResolutionX() override { return static_cast<int32_t>(hRes); }
    int32_t ResolutionY() override { return static_cast<int32_t>(vRes); }
    uint32_t PaperWidth() override { return static_cast<uint32_t>(pageWidth); }
    uint32_t PaperHeight() override { return static_cast<uint32_t>(pageHeight); }
    uint32_t PageWidth() override { return static_cast<uint32_t>(printWidth); }
    uint32_t PageHeight() override { return static_cast<uint32_t>(printHeight); }
    int32_t Orientation() override { return portrait ? kPortrait : kLandscape; }

    void SaveState() override { cairo_save(m_context); }
    void RestoreState() override { cairo_restore(m_context); }
    void ClipToRect(const SRECT& rect) override;
    // Fills the page and clips to it.
    void FillPageBackground(uint32_t rgb) override;
    void BeginPath() override;
    // A path whose figures close at MoveTo unless open-path mode is set and closeFigures is 0.
    void BeginPath(int32_t figuresClose);
    void UseWindingFill() { evenOdd = 0; }
    void UseEvenOddFill() { evenOdd = 1; }
    // Closes the figure drawn so far first.
    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void CurveTo(double controlX, double controlY, double x, double y) override;
    // Nothing when no segment was drawn.
    void ClosePath() override;
    void FillPath(uint32_t argb) override;
    void ClipPath() override;
    void StrokePath(double width, uint32_t argb) override;
    // The field's device text into the PDF as text (fields in embedded fonts print as pixels).
    bool DrawText(SObject* field, const PrintPlace& place) override;
    bool IsMaskBitmapFill(const RFill* fill) override;
    void DrawMaskedBitmap(SBitmap& mask, const uint32_t* pixels, int32_t width, int32_t height, const SRECT& at,
                          const uint32_t* solidColor) override;
    // Vector pages unless the flags ask for bitmap ones.
    void SetPrintOptions(int32_t flags) override;
    // Bitmaps print opaque: the band's alpha is skipped.
    void PrintBitmapBand(const uint32_t* pixels, int32_t width, int32_t height, const SRECT& at) override;

    const std::string& TemporaryPath() const { return m_tempPath; }

    bool failed = false;
    int32_t pageWidth = 0, pageHeight = 0;
    int32_t printWidth = 0, printHeight = 0;
    int32_t printWidth2 = 0, printHeight2 = 0;
    bool portrait = true;
    double hRes = kResolution, vRes = kResolution;
    bool openPathMode = false;
    bool vectorMode = false;
    int32_t segmentDrawn = 0, closeFigures = 1;
    int32_t evenOdd = 1;

private:
    std::shared_ptr<MacPrintJob> m_job;
    std::string m_tempPath;
    int32_t m_pages = 0;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_context = nullptr;
};

// The platform printer of a player: the panels for a job, then its PDF printer.
class MacPrint : public PlatformPrinter {
public:
    explicit MacPrint(CorePlayer* player) : m_player(player) {}
    ~MacPrint() override;

    // The job's panels: the range chosen, clamped into the allowed one, in fromPage and toPage.
    // Cancelled, or the player's movie gone meanwhile: false.
    bool RunPrintDialog(PlatformPrintInfo* info) override;
    // The accepted job's PDF printer (null without one).
    PrintJob* CreateJob(PlatformPrintInfo* info) override;

    // The print info every job starts from (the page layout panel's choice stays for the next).
    static NSPrintInfo& SharedPrintInfo();

    // The program's panels and print operation; unset, panels cancel and nothing prints.
    struct Host {
        // The page layout panel on the print info: false when cancelled.
        std::function<bool(NSPrintInfo& info)> runPageLayout;
        // The print panel: the chosen range in the info's firstPage and lastPage; false when
        // cancelled.
        std::function<bool(NSPrintInfo& info)> runPrintPanel;
        // Prints the view's pages on the info's printer.
        std::function<bool(ZV_PlayerPrintView& view, const NSPrintInfo& info)> runOperation;
    };
    static inline Host s_host;

private:
    bool RunPrintDialogs(MacPrintJob* job);
    CorePlayer* m_player;
    std::shared_ptr<MacPrintJob> m_job;
};
