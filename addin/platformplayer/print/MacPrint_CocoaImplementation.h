#pragma once
// The print info a job carries between the panels and the print operation, and the view that
// holds the finished PDF the operation prints, one PDF page a printed page.
#include <cstdint>
#include <limits>
#include <string>

class MacPrintJob;

// Sizes in points; the imageable bounds from the paper's bottom-left corner as the panels report
// them, the margins as the operation uses them.
struct NSPrintInfo {
    double paperWidth = 612, paperHeight = 792;
    double imageableX = 0, imageableY = 0, imageableWidth = 612, imageableHeight = 792;
    double leftMargin = 0, rightMargin = 0, topMargin = 0, bottomMargin = 0;
    bool portrait = true;
    // The dictionary's NSPrintFirstPage and NSPrintLastPage.
    int32_t firstPage = 1, lastPage = std::numeric_limits<int32_t>::max();
    // The printer the print panel chose (the host's name for it), and what the host keeps of its
    // settings.
    std::string printerName;
};

class ZV_PlayerPrintView {
public:
    explicit ZV_PlayerPrintView(MacPrintJob* job) : m_platformprintinfo(job) {}

    // The finished PDF and its page count.
    void setDocument(std::string path, int32_t pages);
    const std::string& document() const { return m_PDFDoc; }
    // Pages 1 to the document's page count (1 when it has none); the frame becomes the paper.
    bool knowsPageRange(int32_t* location, int32_t* length);
    // The paper, in points.
    void rectForPage(int32_t page, double* x, double* y, double* width, double* height) const;

    double getPrintWidth() const;
    double getPrintHeight() const;
    double frameWidth = 0, frameHeight = 0;

private:
    MacPrintJob* m_platformprintinfo;
    std::string m_PDFDoc;
    int32_t m_pages = 0;
};

// The print operation under way, of one job at most.
const MacPrintJob* CurrentPrintOperation();
void SetCurrentPrintOperation(const MacPrintJob* job);
