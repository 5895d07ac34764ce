// The script VM's Security class over contexts of the player's table: the sandbox of the running
// movie's context and the grants recorded in its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer.h"
#include "core/SecurityContext.h"
#include "core/SecurityContextTable.h"
#include "zvmglue/PlayerZvmCore.h"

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
