#include "zvmglue/system/SystemGlue.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "platform/osx/MacPasteboard.h"
#include "platform/osx/PlatformGlobals.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/XMLTreeNode.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/xml/XMLObject.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/system/IMEObjectGlue.h"
#include "zvmglueNatives.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kExitRefused = 2017;
constexpr int32_t kClipboardOutsideUserEvent = 2176;
constexpr int32_t kWatsonId = 3109405;
constexpr int32_t kWatsonCompatBit = 33;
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

// The process's globals: the player's own, else the process's (null in a bare test player).
CoreGlobals* globalsOf(ZvmCore* core) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr && player->globals() != nullptr ? player->globals() : CoreGlobals::Instance();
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

double System_processCPUUsage(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr && player->IsPrivilegedContent() ? PlatformGlobals::GetProcessCPUTime() : 0;
}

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

void System_setClipboard(ZvmCore* core, ScriptObject*, String* text) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    // A worker's player has no clipboard of its own.
    if (!host->settings().mainPlayer) return;
    PlayerToplevel* toplevel = host->toplevel();
    toplevel->CheckNullArgument(text != nullptr ? text->toAtom() : kNullAtom, "text");
    CorePlayer* player = host->player();
    // Only the user's own action may replace what the user copied.
    if (player == nullptr || !player->IsUserActionAllowed())
        toplevel->throwIllegalOperationError(kClipboardOutsideUserEvent);
    const StringUtf8Buffer utf8(text);
    SetClipboardText(utf8.c_str(), player->GetCurrentDwzVersion());
}

bool System_isMainPlayer(ZvmCore* core, ScriptObject*) { return PlayerCoreOf(core)->settings().mainPlayer; }

// Script cannot construct an IME; this is the one way to one.
ScriptObject* System_makeIme(ZvmCore* core, ScriptObject*) {
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(zvmglue::kIMEClassId);
    if (cls == nullptr) return nullptr;
    Atom argv[1] = {kNullAtom};  // the receiver's slot
    return reinterpret_cast<ScriptObject*>(atomPtr(cls->constructWithFactory(&IMEClass::createInstanceProc, 0, argv)));
}

void System_disposeXML(ZvmCore*, ScriptObject*, ScriptObject* node) {
    auto* xml = reinterpret_cast<XMLObject*>(node);
    if (xml != nullptr && xml->node() != nullptr) xml->node()->dispose();
}

bool System_getThrottling(ZvmCore* core, ScriptObject*) {
    CoreGlobals* globals = globalsOf(core);
    return globals != nullptr && globals->throttling();
}

void System_setThrottling(ZvmCore* core, ScriptObject*, bool on) {
    if (CoreGlobals* globals = globalsOf(core)) globals->SetThrottling(on);
}

bool PlayerGlobals_watson(ZvmCore* core, ScriptObject*, int32_t id) {
    return id == kWatsonId &&
           static_cast<const PlayerCompatFlags&>(core->currentBugCompatibility()).hasPlayerBit(kWatsonCompatBit);
}

void System_collectIfImminent(ZvmCore* core, ScriptObject*, double imminence) {
    core->gc()->collectIfImminent(imminence);
}

}  // namespace zvmglue
