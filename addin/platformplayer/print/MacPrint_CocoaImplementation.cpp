// The print view: a finished PDF printed one page a printed page.
#include "platformplayer/print/MacPrint_CocoaImplementation.h"

#include "platformplayer/print/MacPrint.h"

namespace {
const MacPrintJob* s_currentOperation = nullptr;
}

const MacPrintJob* CurrentPrintOperation() { return s_currentOperation; }
void SetCurrentPrintOperation(const MacPrintJob* job) { s_currentOperation = job; }

void ZV_PlayerPrintView::setDocument(std::string path, int32_t pages) {
    m_PDFDoc = std::move(path);
    m_pages = pages;
}

double ZV_PlayerPrintView::getPrintWidth() const { return m_platformprintinfo->printInfo.paperWidth; }
double ZV_PlayerPrintView::getPrintHeight() const { return m_platformprintinfo->printInfo.paperHeight; }

bool ZV_PlayerPrintView::knowsPageRange(int32_t* location, int32_t* length) {
    *location = 1;
    *length = m_pages > 0 ? m_pages : 1;
    frameWidth = getPrintWidth();
    frameHeight = getPrintHeight();
    return true;
}

void ZV_PlayerPrintView::rectForPage(int32_t, double* x, double* y, double* width, double* height) const {
    *x = *y = 0;
    *width = getPrintWidth();
    *height = getPrintHeight();
}
