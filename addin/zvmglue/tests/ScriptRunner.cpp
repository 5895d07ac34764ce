#include "ScriptRunner.h"

#include <gtest/gtest.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {
const std::vector<std::string>* g_lines = nullptr;
const std::vector<std::string> kNoLines;
}  // namespace

const std::vector<std::string>& CurrentLines() { return g_lines != nullptr ? *g_lines : kNoLines; }

ScriptRun RunPrograms(const std::vector<std::string>& sources, const ScriptRunOptions& options) {
    std::vector<std::vector<uint8_t>> blocks;
    for (const std::string& source : sources) {
        CompileResult result = compileSources({{"main.zs", source}});
        EXPECT_TRUE(result.abc.size() > 0) << result.errorText();
        blocks.push_back(result.abc);
    }
    ScriptRun run;
    g_lines = &run.lines;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        std::unique_ptr<CorePlayer> made = options.makePlayer ? options.makePlayer() : std::make_unique<CorePlayer>();
        CorePlayer& player = *made;
        player.SetCurrentDwzVersion(options.dwzVersion);
        SecurityContext context;
        if (options.remote) context.sandboxType = SecurityContext::kRemote;
        PlayerZvmSettings settings;
        settings.mainPlayer = options.mainPlayer;
        settings.jit = options.jit;
        settings.scriptTimeoutMs = options.scriptTimeoutMs;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(&player, &gc, settings);
        core->SetTraceSink([&run](const std::string& line) { run.lines.push_back(line); });
        core->SetContentSecurityContext(&context);
        run.booted = core->Init();
        if (run.booted) {
            if (options.before) options.before(core);
            for (size_t i = 0; i < blocks.size(); ++i) {
                if (i > 0 && options.collectBetween) gc.collect();
                if (options.beforeEach) options.beforeEach(core, i);
                core->RunActionBlock(blocks[i].data(), static_cast<int32_t>(blocks[i].size()));
            }
            if (options.after) options.after(core);
        }
        run.uncaught = core->uncaughtErrorCount();
        delete core;
    }
    zvm::GCHeap::destroy();
    g_lines = nullptr;
    return run;
}
