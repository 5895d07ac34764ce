#pragma once

#include <string>

#include "core/player/PlatformPrinter.h"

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
