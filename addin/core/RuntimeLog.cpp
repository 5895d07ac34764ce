#include "core/RuntimeLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/CoreFileSystem.h"
#include "core/DateFormat.h"
#include "core/LogFileSettings.h"
#include "core/ZorvelString.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kCategoryNames[kLogCategoryCount] = {
    "PLAYER_STATS", "EXT_VIDEO",    "PLAYER_LIFE_EVENTS", "PLAYER_INSTANCE_MANAGEMENT",
    "GPU_STATS",    "MEMORY_STATS", "PLAYER_TRACE",       "ACTION_TRACE",
};
constexpr const char* kCategoryFiles[kLogCategoryCount] = {
    "playerstats.txt",
    "extvideo.txt",
    "playerlifeevents.txt",
    "playerinstancemanagement.txt",
    "gpustats.txt",
    "memorystats.txt",
    nullptr,
    nullptr,
};
constexpr char kLogBaseName[] = "velnorquenthaddin";
constexpr char kLogExtension[] = ".log";
constexpr int kLogLocationKinds = 2;  // the home folder, then the platform's second location
constexpr size_t kFormatBufferSize = 2048;
constexpr int32_t kDefaultSizeLimitKB = 10240;
constexpr int32_t kNoSizeLimit = -1;
constexpr int64_t kBytesPerKB = 1024;
constexpr uint32_t kTraceCategoriesMask = (1u << kLogPlayerTrace) | (1u << kLogActionTrace);
constexpr const char* kSecretMarkers[] = {"ticket=", "password="};
constexpr char kSnipped[] = "<Snipped>";

enum class StreamState { kNotOpened, kOpen, kFailed };

std::atomic<uint32_t> g_mask{0};
std::atomic<bool> g_stopped{true};
std::atomic<double (*)()> g_clock{nullptr};

// The file and the file system it is written through. Lines of several threads are written one
// at a time under this lock; nothing under it calls out but the file system. Lock order: the
// core globals' trust lock (script trace output), then this one.
std::mutex g_lock;
CoreFileSystem* g_fileSystem = nullptr;
StreamState g_state = StreamState::kNotOpened;
PlatformFile* g_file = nullptr;
ZorvelFileString g_path;

// A trace line raised while the log itself writes (an assertion of the file system) is dropped
// instead of taking the lock again.
thread_local bool t_inLog = false;

class ReentryGuard {
public:
    ReentryGuard() : m_entered(!t_inLog) { t_inLog = true; }
    ~ReentryGuard() {
        if (m_entered) t_inLog = false;
    }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;
    bool entered() const { return m_entered; }

private:
    bool m_entered;
};

double Now() {
    double (*clock)() = g_clock.load();
    return clock != nullptr ? clock() : GetCurrentTimeMillis();
}

bool Enabled(int category) {
    return category >= 0 && category < kLogCategoryCount && (g_mask.load() & (1u << category)) != 0;
}

// Writes unless the file has reached the size limit; callers hold g_lock.
void WriteLimited(const char* bytes, size_t count) {
    const int32_t limitKB = ProcessLogSettings().logSizeLimitKB;
    int64_t size = 0;
    if (limitKB != kNoSizeLimit && g_fileSystem->GetFileSize(g_path, &size) && size >= limitKB * kBytesPerKB) return;
    g_file->Write(bytes, static_cast<uint32_t>(count));
}

void WriteLineLimited(const ZorvelString& line) {
    WriteLimited(line.c_str(), static_cast<size_t>(line.length()));
    WriteLimited("\r", 1);
}

void WriteHeader(double now) {
    ZorvelString date, time, line;
    DateFormat(date, kDateFormatDate, now);
    DateFormat(time, kDateFormatTime, now);
    WriteLineLimited("#Version: 1.0");
    line.Format("#Start-Date:  %s %s (utc)", date.c_str(), time.c_str());
    WriteLineLimited(line);
    line.Format("#Location: %s", g_path.GetUTF8());
    WriteLineLimited(line);
    WriteLineLimited("#Fields: time x-milliseconds x-source x-comment");
}

// Deletes and recreates the log file; callers hold g_lock.
void OpenLogFile() {
    g_state = StreamState::kFailed;
    const double now = Now();
    ZorvelString name(kLogBaseName);
    if (!ProcessLogSettings().singleLogFile) {
        ZorvelString dated;
        DateFormat(dated, kDateFormatDateTimeDashed, now);
        name.AppendChar('-');
        name.Append(dated.c_str());
    }
    name.Append(kLogExtension);
    for (int kind = 0; kind < kLogLocationKinds; ++kind) {
        ZorvelFileString folder;
        if (!g_fileSystem->GetLogLocation(kind, &folder)) continue;
        folder.AppendComponent(name.c_str());
        // A link planted at the log's name would have the log written wherever it points.
        if (g_fileSystem->IsAliasPath(folder)) continue;
        if (g_fileSystem->FileExists(folder)) g_fileSystem->DeleteFile(folder);
        g_file = g_fileSystem->Open(folder, kOpenWrite | kOpenCreate | kOpenTruncate);
        if (g_file == nullptr) continue;
        g_path = folder;
        g_state = StreamState::kOpen;
        WriteHeader(now);
        return;
    }
}

void CloseLogFile() {
    if (g_file != nullptr) g_file->Close();
    g_file = nullptr;
    g_path.Clear();
    g_state = StreamState::kNotOpened;
}

}  // namespace

void LogWrite(int category, const char* text) {
    if (text == nullptr || (category != kLogPlayerTrace && category != kLogActionTrace)) return;
    if (!Enabled(category) || g_stopped.load()) return;
    ReentryGuard guard;
    if (!guard.entered()) return;
    ZorvelString line;
    DateFormat(line, kDateFormatTime, Now());
    line.AppendChar('\t');
    line.AppendInt(GetTickMillis(), 10);
    line.AppendChar('\t');
    line.Append(kCategoryNames[category]);
    line.AppendChar('\t');
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') --length;
    line.AppendN(text, static_cast<int>(length));
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_stopped.load() || g_fileSystem == nullptr) return;
    if (g_state == StreamState::kNotOpened) OpenLogFile();
    if (g_state != StreamState::kOpen) return;
    WriteLineLimited(line);
}

void WriteCategoryLog(int category, const char* format, ...) {
    if (format == nullptr || !Enabled(category) || kCategoryFiles[category] == nullptr) return;
    ReentryGuard guard;
    if (!guard.entered()) return;
    char text[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_fileSystem != nullptr) g_fileSystem->WriteFileInLogsFolder(kCategoryFiles[category], text, kWriteAppend);
}

void StartLogFile(CoreFileSystem* fileSystem) {
    SetPlayerTraceSink([](const char* line) { LogWrite(kLogPlayerTrace, line); });
    std::lock_guard<std::mutex> lock(g_lock);
    g_fileSystem = fileSystem;
    g_stopped.store(false);
}

void StopLogFile() {
    PlayerTrace("Stopping log file\n");
    std::lock_guard<std::mutex> lock(g_lock);
    g_stopped.store(true);
    ProcessLogSettings().singleLogFile = true;
    ProcessLogSettings().logSizeLimitKB = kDefaultSizeLimitKB;
    CloseLogFile();
    g_fileSystem = nullptr;
    g_mask.store(0);
}

uint32_t LogCategoryMask() { return g_mask.load(); }

void SetLogCategoryMask(uint32_t mask) { g_mask.store(mask); }

void SetPlayerLoggingCategories(bool enabled) {
    if (enabled)
        g_mask.fetch_or(kTraceCategoriesMask);
    else
        g_mask.fetch_and(~kTraceCategoriesMask);
}

void SnipLogSecrets(ZorvelString& text) {
    std::string s = text.c_str();
    bool changed = false;
    for (const char* marker : kSecretMarkers) {
        const size_t markerLength = std::strlen(marker);
        size_t at = s.find(marker);
        while (at != std::string::npos) {
            const size_t value = at + markerLength;
            size_t end = s.find('&', value);
            if (end == std::string::npos) end = s.size();
            s.replace(value, end - value, kSnipped);
            changed = true;
            at = s.find(marker, value + sizeof kSnipped - 1);
        }
    }
    if (changed) text = s.c_str();
}

void SetLogClockForTesting(double (*now)()) { g_clock.store(now); }
