#pragma once

#include <cstdint>

class CoreFileSystem;
class ZorvelString;

// The categories of the runtime's log output; bit n of the category mask enables category n.
enum LogCategory : int {
    kLogPlayerStats = 0,
    kLogExtVideo = 1,
    kLogPlayerLifeEvents = 2,
    kLogPlayerInstanceManagement = 3,
    kLogGpuStats = 4,
    kLogMemoryStats = 5,
    kLogPlayerTrace = 6,  // the debug trace, assertion reports included
    kLogActionTrace = 7,  // the content's script trace
    kLogCategoryCount = 8,
};

// The log file "velnorquenthaddin[-date].log" in the user's home folder: a W3C-style header and
// one CR-ended line per trace text of categories 6 and 7. Callable from any thread.
void LogWrite(int category, const char* text);
// Appends printf-formatted text (at most 2,047 characters) to the category's file in the Logs
// folder; categories 0 to 5.
void WriteCategoryLog(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The first player's start: logging may begin, through the given file system (owned by the core
// globals, which keep it until after StopLogFile).
void StartLogFile(CoreFileSystem* fileSystem);
// The last player's end: closes the file, resets the size settings and clears the mask.
void StopLogFile();

uint32_t LogCategoryMask();
void SetLogCategoryMask(uint32_t mask);
// Sets or clears the two trace categories together.
void SetPlayerLoggingCategories(bool enabled);

// Replaces the values after "ticket=" and "password=" (up to the next '&') with "<Snipped>".
void SnipLogSecrets(ZorvelString& text);

// Tests only: the wall clock the log's header, lines and dated names read (null: the platform's).
void SetLogClockForTesting(double (*now)());
