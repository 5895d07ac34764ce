// The script VM's Security class over contexts of the player's table: the sandbox of the running
// movie's context and the grants recorded in its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

struct Case {
    const char* url;
    int32_t version;
    const char* sandbox;
};

}  // namespace

TEST(SecurityContextGlueTest, SecurityGrantsInTheRunningMoviesContext) {
    const Case cases[] = {
        {"http://www.owner.example/m.dwz", 10, "remote"},
        {"http://www.owner.example/old.dwz", 6, "remote"},
        {"file:///movies/m.dwz", 10, "localWithFile"},
    };
    for (const Case& c : cases) {
        SecurityContext* context = nullptr;
        ScriptRunOptions options;
        options.before = [&](PlayerZvmCore* core) {
            context = core->player()->SecurityContexts().CreateContext(c.url, c.version, true,
                                                                       SecurityContextTable::kNetworkDefault, nullptr);
            ASSERT_NE(context, nullptr);
            // The movie's code runs in its context: the host takes the player's current one.
            core->SetContentSecurityContext(nullptr);
            core->player()->SetCurrentContext(context);
            core->player()->SetActingContext(context);
        };
        size_t ownGrants = 0, domainGrants = 0;
        options.after = [&](PlayerZvmCore* core) {
            ownGrants = context->grants.size();
            domainGrants = context->exactDomain->grants.size();
            if (context->superDomain != nullptr) EXPECT_EQ(context->superDomain->grants.size(), 1u);
            core->player()->SetCurrentContext(nullptr);
            core->player()->SetActingContext(nullptr);
        };
        ScriptRun run = RunPrograms({"import zorvel.system.Security;\n"
                                     "trace(Security.sandboxType);\n"
                                     "Security.allowDomain(\"guest.example\", \"*\");\n"
                                     "Security.allowInsecureDomain(\"a\\u0000b\");\n"},
                                    options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, std::vector<std::string>{c.sandbox}) << c.url;
        // The text with a NUL names no domain; "*" always goes to the context's own list.
        if (c.version >= 8) {
            EXPECT_EQ(ownGrants, 2u) << c.url;
            EXPECT_EQ(domainGrants, 0u) << c.url;
        } else {
            EXPECT_EQ(ownGrants, 1u) << c.url;
            EXPECT_EQ(domainGrants, 1u) << c.url;
        }
    }
}

namespace {

std::vector<uint8_t> CompileFrameScript(const std::string& source) {
    CompileResult result = compileSources({{"main.zs", source}});
    EXPECT_TRUE(result.abc.size() > 0) << result.errorText();
    return result.abc;
}

}  // namespace

// Two movies written by the movie writer, loaded from a local file and from a web host into one
// player: each one's frame code runs in its own movie's context.
TEST(SecurityContextGlueTest, EachMoviesFrameCodeRunsInItsOwnContext) {
    const std::vector<uint8_t> code = CompileFrameScript(
        "import zorvel.system.Security;\ntrace(Security.sandboxType);\nSecurity.allowDomain(\"*\");\n");
    DwzWriter writer(10, SRECT{0, 2000, 0, 2000}, 24 << 8);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DoAbc(0, "frame", code);
    writer.ShowFrame();
    const std::vector<uint8_t> bytes = writer.Finish(false);

    std::vector<std::string> lines;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        CorePlayer player;
        PlayerZvmSettings settings;
        settings.mainPlayer = false;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(&player, &gc, settings);
        core->SetTraceSink([&lines](const std::string& line) { lines.push_back(line); });
        ASSERT_TRUE(core->Init());
        {
            DisplayList display(&player);
            const char* const urls[] = {"file:///movies/local.dwz", "http://www.web.example/web.dwz"};
            std::vector<SecurityContext*> contexts;
            for (const char* url : urls) {
                ScriptPlayer movie(&player);
                movie.SetURL(url);
                movie.SetDisplayList(&display, true);
                movie.SetScriptHost(core);
                movie.SetExpectedLength(static_cast<int32_t>(bytes.size()));
                movie.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
                movie.FinishData();
                movie.SetDataComplete(true, 10);
                contexts.push_back(player.MovieSecurityContext(&movie));
                movie.SetScriptHost(nullptr);
                player.SecurityContexts().ForgetMovie(&movie);
            }
            EXPECT_EQ(lines, (std::vector<std::string>{"localWithFile", "remote"}));
            ASSERT_EQ(contexts.size(), 2u);
            ASSERT_TRUE(contexts[0] != nullptr && contexts[1] != nullptr);
            EXPECT_NE(contexts[0], contexts[1]);
            // Each movie's "*" went to its own context's list.
            EXPECT_EQ(contexts[0]->grants.size(), 1u);
            EXPECT_EQ(contexts[1]->grants.size(), 1u);
            EXPECT_EQ(player.GetCurrentContext(), nullptr);
        }
        delete core;
    }
    zvm::GCHeap::destroy();
}
