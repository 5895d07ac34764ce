// The process-wide and player-wide switches of System and Security: throttling, the older-engine
// loading switch and its rule, and the objects System hands out (devices, an XML tree's disposal).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/Settings/AdminSettings.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/system/SecurityGlue.h"

namespace {

using Lines = std::vector<std::string>;

// The process's globals for the time of one test, with the settings the test gives them.
class SwitchGlobals final : public CoreGlobals {
public:
    SwitchGlobals() { SetInstance(this); }
    ~SwitchGlobals() override { SetInstance(nullptr); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

}  // namespace

TEST(SystemSwitches, ThrottlingIsTheProcesssAndOutlivesThePlayer) {
    SwitchGlobals globals;
    const std::string program = "import zorvel.system.System;\n"
                                "trace(System.throttling);\n"
                                "System.throttling = !System.throttling;\n"
                                "trace(System.throttling);\n";
    ScriptRun first = RunPrograms({program});
    ASSERT_TRUE(first.booted);
    EXPECT_EQ(first.lines, (Lines{"false", "true"}));
    EXPECT_TRUE(globals.throttling());
    // A later player of the process reads what the first one left.
    ScriptRun second = RunPrograms({program});
    EXPECT_EQ(second.lines, (Lines{"true", "false"}));
}

TEST(SystemSwitches, DevicesIsOneObjectAndADisposedTreeIsCutApart) {
    ScriptRun run = RunPrograms({R"(
import zorvel.system.System;
trace(System.devices != null, System.devices === System.devices);
var root: XML = new XML("<a><b><c/><d/></b><e/></a>");
var b: XML = root.b[0];
var c: XML = b.c[0];
System.disposeXML(root);
System.disposeXML(null);
trace(b.parent() == null, b.children().length(), c.parent() == null);
)"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true true", "true 0 true"}));
}

TEST(SecuritySwitches, TheAdministratorsSettingDecidesTheOlderEngineSwitchWhenPresent) {
    struct Case {
        uint8_t setting;
        Lines lines;
    };
    // The test player has no root movie, so script's own write is refused.
    const Case cases[] = {
        {kTriNotSet, {"false", "2110", "false"}},
        {kTriYes, {"true", "2110", "true"}},
        {kTriNo, {"false", "2110", "false"}},
    };
    for (const Case& c : cases) {
        SwitchGlobals globals;
        globals.mutableSettings().disableZvm1Loading = c.setting;
        ScriptRun run = RunPrograms({"import zorvel.system.Security;\n"
                                     "trace(Security.disableZVM1Loading);\n"
                                     "try { Security.disableZVM1Loading = true; } catch (e) { trace(e.errorID); }\n"
                                     "trace(Security.disableZVM1Loading);\n"});
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, c.lines) << int(c.setting);
    }
}

// The language the administrator configured is the one Capabilities report.
TEST(SecuritySwitches, TheAdministratorsLanguageIsTheCapabilitiesLanguage) {
    SwitchGlobals globals;
    globals.mutableSettings().defaultLanguage = "pt";
    ScriptRun run = RunPrograms({"import zorvel.system.Capabilities;\ntrace(Capabilities.language);\n"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, Lines{"pt"});
}

TEST(SecuritySwitches, OnlyCodeThatReachesANewerEngineRootMaySwitchOlderMoviesOff) {
    SecurityContext newerRoot;
    newerRoot.isZorvelScript3 = true;
    SecurityContext olderRoot;
    SecurityContext allowed;
    allowed.isZorvelScript3 = true;
    SecurityContext allowedRoot;
    allowedRoot.isZorvelScript3 = true;
    allowedRoot.accessVerdict = 1;
    SecurityContext deniedRoot;
    deniedRoot.isZorvelScript3 = true;
    deniedRoot.accessVerdict = 2;
    struct Case {
        const SecurityContext* running;
        const SecurityContext* root;
        bool allowed;
    };
    const Case cases[] = {
        {&newerRoot, &newerRoot, true},   // the root movie's own code
        {&olderRoot, &olderRoot, false},  // an older-engine root cannot switch its own kind off
        {&allowed, nullptr, false},       // no root movie
        {nullptr, &newerRoot, false},     // no running code
        {&allowed, &allowedRoot, true},  {&allowed, &deniedRoot, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(MayDisableZvm1Loading(cases[i].running, cases[i].root), cases[i].allowed) << i;
}
