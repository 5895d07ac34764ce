#include <cstdarg>
#include <cstdio>

#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/ZorvelString.h"

namespace {

constexpr char kDefaultTraceFileName[] = "zorvellog.txt";

bool AppendTo(CoreFileSystem& fs, const ZorvelFileString& path, const ZorvelString& text) {
    return fs.WriteWholeFile(path, text.c_str(), static_cast<uint32_t>(text.length()), kWriteAppend);
}

}  // namespace

bool CoreGlobals::DefaultTraceFile(CoreFileSystem& fs, ZorvelFileString* path) const {
    if (!fs.GetLogsFolder(path)) return false;
    path->AppendComponent(m_traceSwitches.customFileName.empty() ? kDefaultTraceFileName
                                                                 : m_traceSwitches.customFileName.c_str());
    return true;
}

void CoreGlobals::CloseTraceStream() {
    if (m_traceStream != nullptr) m_traceStream->Close();
    m_traceStream = nullptr;
}

void CoreGlobals::TraceOutput(CoreFileSystem& fs, const char* format, ...) {
    if (format == nullptr) return;
    ZorvelString text;
    va_list args;
    va_start(args, format);
    text.AppendFormatV(format, args);
    va_end(args);
    if (text.length() == 0) return;

    TMutexLocker lock(m_trustLock.get());
    const bool toFile = m_settings.traceToFile || m_traceSwitches.errorReporting;
    if (!toFile) {
        if (m_traceSwitches.standardError) {
            std::fputs(text.c_str(), stderr);
            std::fflush(stderr);
        }
        return;
    }
    ZorvelFileString path;
    if (m_settings.traceFromSupportFile && m_settings.traceFilePathGiven) {
        if (fs.CreateParentFolder(m_settings.traceFilePath)) AppendTo(fs, m_settings.traceFilePath, text);
        return;
    }
    if (!m_settings.traceFromSupportFile && m_traceSwitches.keepOpen) {
        if (m_traceStream == nullptr && DefaultTraceFile(fs, &path))
            m_traceStream = fs.Open(path, kOpenWrite | kOpenCreate | kOpenTruncate);
        if (m_traceStream != nullptr) m_traceStream->Write(text.c_str(), static_cast<uint32_t>(text.length()));
        return;
    }
    if (DefaultTraceFile(fs, &path)) AppendTo(fs, path, text);
}
