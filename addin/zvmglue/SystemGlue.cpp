#include "zvmglue/SystemGlue.h"

#include "core/SecurityContext.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GCHeap.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglueNatives.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kExitRefused = 2017;
constexpr double kPageBytes = 4096;

}  // namespace

bool SystemExitAllowed(bool hostDebugBuild, int32_t sandboxType, bool exitEnabledByEnvironment) {
    if (!hostDebugBuild) return false;
    return sandboxType == SecurityContext::kLocalTrusted || exitEnabledByEnvironment;
}

bool HostIsDebugBuild() {
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

double ProcessPrivateBytes() {
    std::FILE* file = std::fopen("/proc/self/smaps_rollup", "r");
    if (file == nullptr) return 0;
    char line[256];
    double kilobytes = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long value = 0;
        if (std::sscanf(line, "Private_Clean: %lu kB", &value) == 1 ||
            std::sscanf(line, "Private_Dirty: %lu kB", &value) == 1) {
            kilobytes += static_cast<double>(value);
        }
    }
    std::fclose(file);
    return kilobytes * 1024;
}

namespace zvmglue {

namespace {

double heapPagesInUse() {
    zvm::GCHeap* heap = zvm::GCHeap::instance();
    return heap != nullptr ? static_cast<double>(heap->pagesInUseLocked()) : 0;
}

double heapFreePages() {
    zvm::GCHeap* heap = zvm::GCHeap::instance();
    if (heap == nullptr) return 0;
    double inUse = static_cast<double>(heap->pagesInUseLocked());
    double size = static_cast<double>(heap->heapSize());
    return size > inUse ? size - inUse : 0;
}

}  // namespace

uint32_t System_totalMemory(ZvmCore*, ScriptObject*) {
    double bytes = heapPagesInUse() * kPageBytes;
    return bytes >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

double System_totalMemoryNumber(ZvmCore*, ScriptObject*) { return heapPagesInUse() * kPageBytes; }

double System_freeMemory(ZvmCore*, ScriptObject*) { return heapFreePages() * kPageBytes; }

double System_privateMemory(ZvmCore*, ScriptObject*) { return ProcessPrivateBytes(); }

bool System_getUseCodePage(ZvmCore* core, ScriptObject*) { return PlayerCoreOf(core)->useCodePage(); }

void System_setUseCodePage(ZvmCore* core, ScriptObject*, bool value) { PlayerCoreOf(core)->setUseCodePage(value); }

String* System_vmVersion(ZvmCore* core, ScriptObject*) { return core->newStringLatin1("2.1 sec cyclone"); }

void System_exit(ZvmCore* core, ScriptObject*, uint32_t code) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    PlayerToplevel* toplevel = host->toplevel();
    SecurityContext* context = host->contentSecurityContext();
    if (context == nullptr) toplevel->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, 2000);
    bool enabled = std::getenv("ZORVEL_ENABLE_EXIT") != nullptr;
    if (!SystemExitAllowed(HostIsDebugBuild(), context->GetSandboxType(), enabled)) {
        toplevel->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kExitRefused);
    }
    host->Exit(static_cast<int32_t>(code));
}

}  // namespace zvmglue
