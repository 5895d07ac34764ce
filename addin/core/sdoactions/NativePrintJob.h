#pragma once

#include <cstdint>
#include <memory>

#include "core/CorePlayer/PlayerIdleClients.h"
#include "core/sdoactions/ScriptObjectHolds.h"

class ActionInterpreter;
class ActionPlayer;
class PrintJob;
class ScriptObject;
struct NativeCallInfo;
struct PlatformPrintInfo;
struct ScriptThreadHandle;

// Class 111: PrintJob of legacy movies. 0 constructor, 1-10 the paper and page sizes and the
// orientation (getters odd, setters even and without effect), 100 start, 101 addPage (target,
// area, options, frame), 102 send. One job per player at a time.
constexpr uint32_t kNativePrintJobClass = 111;
constexpr uint8_t kObjectPrintJob = 21;
void PrintJobDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);

// The player's legacy print job.
struct PrintJobRecord {
    static constexpr int32_t kNotStarted = 0;
    static constexpr int32_t kStarted = 1;
    static constexpr int32_t kEnded = 2;

    PlatformPrintInfo* context = nullptr;  // the dialogs' choices and, from the first page, the target
    // A counted hold on the printed timeline, which may go before the job ends (null: none yet).
    ScriptThreadHandle* printed = nullptr;
    PrintJob* job = nullptr;  // the platform's job, made after the dialogs
    ScriptObjectHold object;  // the PrintJob object that owns the job
    int32_t savedFrame = 0;
    int32_t pageCount = 0;
    int32_t lastActivityTime = 0;
    int32_t state = kNotStarted;
    bool bridgeMark = false;
    bool busy = false;
    bool savedModal = false;
    // Watches a bridged job from the player's idle step (none for the legacy engine's own jobs).
    std::unique_ptr<PlayerIdleClient> idleWatch;
};

// Ends the player's job: the platform job ends, the printed timeline goes back to the frame it
// showed, and the player forgets the job and its object. With onlyIfIdle, a busy job is left.
void PrintJobComplete(ActionPlayer* player, bool onlyIfIdle);
// Marks the player's current job as made for a script VM PrintJob: from then on the player's idle
// step ends the job once it is started and no page came for more than kBridgedJobIdleMs, so that
// a job such a movie started and never sent is ended. False without a job. A bridged job's pages
// print display objects of the script VM (ActionInterpreterHooks::bridgedDisplayObject).
constexpr int32_t kBridgedJobIdleMs = 14999;
bool MarkPrintJobBridged(ActionPlayer* player);
