#pragma once

#include <functional>

// The runtime's debug trace. Assertion failures are one trace line each and never fatal.
void PlayerTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports "Assert failed: <file>:<line>" and returns.
void ReportAssertFailure(const char* file, int line);

#define ZORVEL_ASSERT(condition)                                                                                       \
    do {                                                                                                               \
        if (!(condition)) ReportAssertFailure(__FILE__, __LINE__);                                                     \
    } while (0)
#define ZORVEL_ASSERT_FAILED() ReportAssertFailure(__FILE__, __LINE__)

// Where every trace line goes besides standard error or the observer: the runtime log.
using PlayerTraceSink = void (*)(const char* line);
void SetPlayerTraceSink(PlayerTraceSink sink);

// Whether trace lines also go to standard error (they do unless a program says otherwise; the
// add-in keeps standard error for its own sentences and sends the trace to the log alone).
void SetPlayerTraceOnStandardError(bool on);

// Tests only: sees every trace line; installing null removes it.
using PlayerTraceObserver = std::function<void(const char* line)>;
void SetPlayerTraceObserver(PlayerTraceObserver observer);
