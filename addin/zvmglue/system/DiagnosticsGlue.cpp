// Diagnostics: the runtime log's trace switches and size limit; the figures read 0 and no
// processor-load reporter exists on this platform, so nothing is ever reported.
#include <cstdint>

#include "core/LogFileSettings.h"
#include "core/RuntimeLog.h"
#include "zvmglueNatives.h"

namespace zvmglue {

uint32_t Diagnostics_getMemoryUsage(ZvmCore*, ScriptObject*) { return 0; }
uint32_t Diagnostics_getUpTime(ZvmCore*, ScriptObject*) { return 0; }
uint32_t Diagnostics_getSystemMemory(ZvmCore*, ScriptObject*) { return 0; }
uint32_t Diagnostics_getSystemFreeMemory(ZvmCore*, ScriptObject*) { return 0; }
uint32_t Diagnostics_getCoreCount(ZvmCore*, ScriptObject*) { return 0; }

void Diagnostics_enableLogging(ZvmCore*, ScriptObject*, bool enable) { SetPlayerLoggingCategories(enable); }

void Diagnostics_setLogSize(ZvmCore*, ScriptObject*, uint32_t size) {
    // All ones is "no limit"; anything else is kilobytes, as the administrator's setting.
    ProcessLogSettings().logSizeLimitKB = size == 0xFFFFFFFFu ? -1 : static_cast<int32_t>(size & 0x7FFFFFFFu);
}

bool Diagnostics_isElevatedProcess(ZvmCore*, ScriptObject*) { return true; }

bool Diagnostics_StartCPUUsageReporting(ZvmCore*, ScriptObject*, int32_t) { return false; }

void Diagnostics_EndCPUUsageReporting(ZvmCore*, ScriptObject*) {}

}  // namespace zvmglue
