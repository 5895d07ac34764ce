#pragma once
// The script host a fuzz input runs on: a fresh collector, a plain player and a worker's host that
// traces nowhere, made and destroyed around each input.
#include <functional>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"

struct FuzzScriptHostOptions {
    // The content's own security context, from this URL; none when null.
    const char* contentUrl = nullptr;
    // The player's content version; the player's default when 0.
    int32_t dwzVersion = 0;
    // Runs after the host and the collector are gone, before the heap is.
    std::function<void()> beforeHeapEnds;
};

template <typename Body>
void RunOnFuzzScriptHost(const FuzzScriptHostOptions& options, Body&& body) {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        CorePlayer player;
        if (options.dwzVersion != 0) player.SetCurrentDwzVersion(options.dwzVersion);
        SecurityContext context;
        if (options.contentUrl != nullptr) context.url = options.contentUrl;
        PlayerZvmSettings settings;
        settings.mainPlayer = false;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(&player, &gc, settings);
        core->SetTraceSink([](const std::string&) {});
        if (options.contentUrl != nullptr) core->SetContentSecurityContext(&context);
        if (!core->Init()) __builtin_trap();
        body(core);
        delete core;
    }
    if (options.beforeHeapEnds) options.beforeHeapEnds();
    zvm::GCHeap::destroy();
}
