// The script host over the real VM and player library: each test compiles a small program with
// zsc, runs it as a movie's bytecode block in a fresh engine and reads the trace output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CoreFileSystem.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/IntervalMgr.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/Settings/AdminSettings.h"
#include "core/sndcodec/CompressedSoundData.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Exception.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ErrorClass.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerGlobalsGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ResponderGlue.h"
#include "zvmglue/sound/SoundTransformGlue.h"
#include "zvmglue/system/CapabilitiesGlue.h"
#include "zvmglue/system/SystemGlue.h"
#include "zvmglue/workers/ZorvelRuntimeIsolate.h"
#include "zvmglueNatives.h"

namespace {

std::vector<uint8_t> compile(const std::string& source) {
    CompileResult result = compileSources({{"main.zs", source}});
    EXPECT_TRUE(result.abc.size() > 0) << result.errorText();
    return result.abc;
}

struct HostRun {
    bool booted = false;
    std::vector<std::string> lines;
    int32_t uncaught = 0;
    bool abortedByVerifyError = false;
    int32_t retriesLeft = 0;
    std::vector<SecurityGrantRequest> grants;
};

// Runs each program in turn in one engine (a later one shows that the player went on).
// after, when given, runs in the engine once the programs ran.
HostRun runPrograms(const std::vector<std::string>& sources, PlayerZvmSettings settings = {},
                    int32_t sandboxType = SecurityContext::kRemote,
                    const std::function<void(PlayerZvmCore*)>& after = {}, const std::string& url = {}) {
    std::vector<std::vector<uint8_t>> blocks;
    for (const std::string& source : sources) blocks.push_back(compile(source));
    HostRun run;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        SecurityContext context;
        context.sandboxType = sandboxType;
        context.url = url;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(nullptr, &gc, settings);
        core->SetTraceSink([&run](const std::string& line) { run.lines.push_back(line); });
        core->SetContentSecurityContext(&context);
        core->SetGrantObserver([&run](const SecurityGrantRequest& request) { run.grants.push_back(request); });
        run.booted = core->Init();
        if (run.booted) {
            for (const auto& block : blocks) core->RunActionBlock(block.data(), static_cast<int32_t>(block.size()));
            if (after) after(core);
        }
        run.uncaught = core->uncaughtErrorCount();
        run.abortedByVerifyError = core->abortedByVerifyError();
        run.retriesLeft = core->stackOverflowRetries();
        delete core;
    }
    zvm::GCHeap::destroy();
    return run;
}

PlayerZvmSettings interpreted() {
    PlayerZvmSettings settings;
    settings.jit = 0;
    return settings;
}

using Lines = std::vector<std::string>;

TEST(ScriptHost, TraceWritesEachArgumentsStringFormAsOneLine) {
    HostRun run = runPrograms({
        "import zorvel.utils.getTimer;\n"
        "trace();\n"
        "trace(1, \"a\", null);\n"
        "trace(undefined, true, 2.5, [1, 2]);\n"
        "trace(\"caf\\u00e9\");\n"
        "trace(getTimer() >= 0);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"", "1 a null", "undefined true 2.5 1,2", "caf\xC3\xA9", "true"}));
    EXPECT_EQ(run.uncaught, 0);
}

// XML values keep their markup, other values read as String() gives them.
// Two engines stepped on one thread, each with its collector, on one page heap. The first one's
// records must live in its own collector: a full collection of the engine made later may not
// free the functions of the first.
TEST(ScriptHost, EnginesOnOneThreadKeepTheirOwnRecordsThroughTheOthersCollection) {
    struct Engine {
        zvm::GC gc{zvm::GCHeap::instance(), zvm::GCConfig{}};
        SecurityContext context;
        PlayerZvmCore* core = nullptr;
        Lines lines;
        bool booted = false;
        Engine() {
            zvm::GCThreadScope scope(&gc);
            context.sandboxType = SecurityContext::kRemote;
            InstallScriptHostHooks();
            core = new PlayerZvmCore(nullptr, &gc, PlayerZvmSettings{});
            core->SetTraceSink([this](const std::string& line) { lines.push_back(line); });
            core->SetContentSecurityContext(&context);
            booted = core->Init();
        }
        ~Engine() {
            zvm::GCThreadScope scope(&gc);
            delete core;
        }
        void Run(const std::vector<uint8_t>& block) {
            zvm::GCThreadScope scope(&gc);
            core->RunActionBlock(block.data(), static_cast<int32_t>(block.size()));
        }
    };
    const std::vector<uint8_t> define =
        compile("var greet: Function = function(who: String): String { return 'hello ' + who; };\n"
                "trace(greet('once'));\n");
    const std::vector<uint8_t> again = compile("trace(greet('again'));\n");
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        Engine first;
        Engine second;
        ASSERT_TRUE(first.booted && second.booted);
        first.Run(define);
        {
            zvm::GCThreadScope scope(&second.gc);
            second.gc.collect();
        }
        first.Run(again);
        EXPECT_EQ(first.lines, (Lines{"hello once", "hello again"}));
        EXPECT_EQ(first.core->uncaughtErrorCount(), 0);
    }
    zvm::GCHeap::destroy();
}

TEST(ScriptHost, ValueToStringGivesXmlItsMarkup) {
    std::vector<std::pair<std::string, std::string>> results;
    runPrograms({"trace('up');\n"}, {}, SecurityContext::kRemote, [&results](PlayerZvmCore* core) {
        PlayerToplevel* top = core->toplevel();
        auto text = [core](const char* s) { return core->newStringLatin1(s)->toAtom(); };
        auto made = [top](uint32_t classIndex, Atom source) {
            ClassClosure* cls = top->getBuiltinClass(classIndex);
            Atom argv[2] = {cls->toAtom(), source};
            return cls->construct(1, argv);
        };
        const struct {
            const char* name;
            Atom value;
        } cases[] = {
            {"xml", made(Toplevel::kXMLClassIndex, text("<a>hi</a>"))},
            {"list", made(Toplevel::kXMLListClassIndex, text("<b>1</b><b>2</b>"))},
            {"string", text("<a>hi</a>")},
            {"number", ZvmCore::intToAtom(7)},
            {"null", kNullAtom},
            {"undefined", kUndefinedAtom},
        };
        for (const auto& c : cases) {
            StringUtf8Buffer utf8(top->ValueToString(c.value));
            results.emplace_back(c.name, std::string(utf8.c_str()));
        }
    });
    EXPECT_EQ(results, (std::vector<std::pair<std::string, std::string>>{{"xml", "<a>hi</a>"},
                                                                         {"list", "<b>1</b>\n<b>2</b>"},
                                                                         {"string", "<a>hi</a>"},
                                                                         {"number", "7"},
                                                                         {"null", "null"},
                                                                         {"undefined", "undefined"}}));
}

TEST(ScriptHost, ConsoleKeepsALineWithoutLineFeedUntilTheNextOne) {
    std::vector<std::string> lines;
    ConsoleLineBuffer stream([&lines](const std::string& line) { lines.push_back(line); });
    stream.writeCString("half");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(stream.pending(), "half");
    const char16_t units[] = {u' ', 0xE9, u'\n', u'b', 0xD83D, 0xDE00, u'\n'};
    stream.write(units, 7, 1);
    // A NUL ends a write.
    stream.write("x\0y\n", 4, 0);
    EXPECT_EQ(lines, (Lines{"half \xC3\xA9", "b\xF0\x9F\x98\x80"}));
    EXPECT_EQ(stream.pending(), "x");
}

TEST(ScriptHost, MovieVersionsMapToApiVersionIndexes) {
    struct Case {
        int32_t apiOverride, version, index;
    };
    const Case cases[] = {
        {68, 1, 0},   {68, 8, 0},   {68, 9, 0},   {68, 10, 7}, {68, 11, 10}, {68, 12, 12},
        {68, 13, 14}, {68, 39, 66}, {68, 40, 66}, {5, 40, 5},  {5, 9, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlayerZvmCore::DefaultApiVersionFor(c.apiOverride, c.version), c.index)
            << "override " << c.apiOverride << ", version " << c.version;
    }
}

TEST(ScriptHost, UncaughtErrorIsReportedOnceAndThePlayerGoesOn) {
    HostRun run = runPrograms({
        "trace(\"before\");\nthrow new RangeError(\"boom\");\ntrace(\"never\");\n",
        "trace(\"next block\");\n",
        "throw \"plain value\";\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"before", "RangeError: boom", "next block", "plain value"}));
    EXPECT_EQ(run.uncaught, 2);
}

TEST(ScriptHost, UncaughtVerifyErrorStopsLaterScript) {
    HostRun run = runPrograms({
        "throw new VerifyError(\"bad code\");\n",
        "trace(\"must not run\");\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"VerifyError: bad code"}));
    EXPECT_TRUE(run.abortedByVerifyError);
}

TEST(ScriptHost, DeepRecursionRaisesStackOverflowErrorThatScriptSurvives) {
    HostRun run = runPrograms(
        {
            "import zorvel.errors.StackOverflowError;\n"
            "function down(n: int): int { return down(n + 1) + 1; }\n"
            "try { down(0); } catch (e) {\n"
            "    trace(e.errorID, e is StackOverflowError, e is Error, String(e));\n"
            "}\n"
            "trace(\"recovered\");\n",
            // Uncaught: reported once through the uncaught-error path.
            "function deeper(n: int): int { return deeper(n + 1) + 1; }\ndeeper(0);\n",
            "trace(\"still running\");\n",
        },
        interpreted());
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"1023 true true StackOverflowError: Error #1023", "recovered",
                                "StackOverflowError: Error #1023", "still running"}));
    EXPECT_EQ(run.uncaught, 1);
}

class ScriptTimeoutTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(ScriptTimeoutTest, EndlessLoopIsStoppedAndThePlayerGoesOn) {
    PlayerZvmSettings settings;
    settings.jit = GetParam();
    settings.scriptTimeoutMs = 100;
    HostRun run = runPrograms(
        {
            "trace(\"looping\");\nwhile (true) {}\n",
            "trace(\"after the first\");\n",
            // Caught once, the script has one more time-out; then the exit error, which no catch
            // sees and which is not reported.
            "var n: int = 0;\n"
            "try { while (true) { n++; } } catch (e) {\n"
            "    trace(\"caught\", e.errorID, String(e));\n"
            "    try { while (true) { n++; } } catch (e2) { trace(\"must not catch\", e2.errorID); }\n"
            "}\n"
            "trace(\"must not get here\");\n",
            "trace(\"after the second\");\n",
        },
        settings);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"looping", "ScriptTimeoutError: Error #1502", "after the first",
                                "caught 1502 ScriptTimeoutError: Error #1502", "after the second"}));
    EXPECT_EQ(run.uncaught, 1);
}

// Interpreted and compiled code both check the interrupt at their loops.
INSTANTIATE_TEST_SUITE_P(RunModes, ScriptTimeoutTest, ::testing::Values(0, 2));

// A script blocked in a worker wait checks no interrupt until it is woken: the watchdog wakes
// it at the deadline. The wait's own limit is far beyond the test's bound, so a watchdog that
// only raised the interrupt would show "timed out" twenty seconds later.
TEST(ScriptHost, TimeOutEndsAScriptBlockedInAConditionWait) {
    ScriptRunOptions options;
    options.mainPlayer = true;
    options.scriptTimeoutMs = 100;
    // The player's world: its engine is bound to the primordial isolate, whose waits the
    // watchdog can wake.
    options.before = [](PlayerZvmCore* core) { zvmglue::WorkerGroupOf(core); };
    ScriptRun run = RunPrograms(
        {
            "import zorvel.concurrent.Condition;\n"
            "import zorvel.concurrent.Mutex;\n"
            "var m: Mutex = new Mutex();\n"
            "var c: Condition = new Condition(m);\n"
            "m.lock();\n"
            "trace(\"waiting\");\n"
            "try { trace(c.wait(20000) ? \"timed out\" : \"notified\"); }\n"
            "catch (e) { trace(\"caught\", e.errorID); }\n",
            "trace(\"after\");\n",
        },
        options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"waiting", "caught 1502", "after"}));
}

TEST(ScriptHost, TimerPausedForAModalDialogDoesNotCount) {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        PlayerZvmSettings settings;
        settings.mainPlayer = false;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(nullptr, &gc, settings);
        EXPECT_TRUE(core->BeginScriptTimer());
        // Nested entries do not restart the accounting.
        EXPECT_FALSE(core->BeginScriptTimer());
        const int32_t before = core->deadline();
        core->PauseScriptTimer();
        const int32_t paused = GetTickMillis();
        // The clock moves on while the dialog is up.
        while (GetTickMillis() - paused < 20) {
        }
        core->ResumeScriptTimer();
        EXPECT_GE(core->deadline() - before, 20);
        core->EndScriptTimer();
        // Resuming the accounting while idle adds nothing.
        EXPECT_TRUE(core->BeginScriptTimer());
        core->EndScriptTimer();
        const int32_t idle = core->deadline();
        core->PauseScriptTimer();
        const int32_t idlePaused = GetTickMillis();
        while (GetTickMillis() - idlePaused < 2) {
        }
        core->ResumeScriptTimer();
        EXPECT_EQ(core->deadline(), idle);
        EXPECT_FALSE(core->watchdogRunning());
        delete core;
    }
    zvm::GCHeap::destroy();
}

struct AdminGlobals : CoreGlobals {
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

TEST(ScriptHost, ThePlayersTimeOutIsItsOwnOrTheAdministrators) {
    CorePlayer plain;
    EXPECT_EQ(plain.GetScriptStuckTimeout(), 15000);
    plain.scriptStuckTimeoutMs = 90000;
    EXPECT_EQ(plain.GetScriptStuckTimeout(), 60000);
    AdminGlobals globals;
    CorePlayer administered(&globals, nullptr, nullptr);
    administered.scriptStuckTimeoutMs = 30000;
    EXPECT_EQ(administered.GetScriptStuckTimeout(), 30000);
    globals.mutableSettings().scriptStuckTimeoutMs = 90000;
    EXPECT_EQ(administered.GetScriptStuckTimeout(), 90000) << "the administrator's value is not capped";
}

TEST(ScriptHost, TheHostTimesScriptWithThePlayersTimeOutAndStopsWhileAModalDialogIsOpen) {
    AdminGlobals globals;
    globals.mutableSettings().scriptStuckTimeoutMs = 4000;
    // Trace lines may come from any thread of the engine.
    std::mutex assertsLock;
    std::vector<std::string> asserts;
    SetPlayerTraceObserver([&](const char* line) {
        const std::string text(line);
        std::lock_guard<std::mutex> hold(assertsLock);
        if (text.find("Assert failed") != std::string::npos && text.find("PlayerZvmCore") != std::string::npos)
            asserts.push_back(text);
    });
    ScriptRunOptions options;
    options.makePlayer = [&globals] { return std::make_unique<CorePlayer>(&globals, nullptr, nullptr); };
    options.after = [](PlayerZvmCore* core) {
        CorePlayer* player = core->player();
        ASSERT_NE(player, nullptr);
        const int32_t before = GetTickMillis();
        ASSERT_TRUE(core->BeginScriptTimer());
        const int32_t after = GetTickMillis();
        EXPECT_GE(core->deadline() - before, 4000);
        EXPECT_LE(core->deadline() - after, 4000);
        const int32_t start = core->deadline();
        // A dialog inside a dialog: only the outer pause and resume reach the host.
        player->PauseFrameTimer();
        player->PauseFrameTimer();
        const int32_t paused = GetTickMillis();
        while (GetTickMillis() - paused < 20) {
        }
        player->ResumeFrameTimer();
        EXPECT_EQ(core->deadline(), start);
        player->ResumeFrameTimer();
        EXPECT_GE(core->deadline() - start, 20);
        core->EndScriptTimer();
    };
    const ScriptRun run = RunPrograms({"trace('ran');\n"}, options);
    SetPlayerTraceObserver(nullptr);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"ran"}));
    EXPECT_EQ(asserts, Lines{}) << "the timer was paused or resumed twice";
}

TEST(ScriptHost, CapabilitiesAnswerForThisPlatform) {
    HostRun run = runPrograms({
        "import zorvel.system.Capabilities;\n"
        "trace(Capabilities.playerType, Capabilities.version, Capabilities.isDebugger);\n"
        "trace(Capabilities.hasAudio, Capabilities.hasMP3, Capabilities.hasAccessibility, Capabilities.hasTLS);\n"
        "trace(Capabilities.cpuArchitecture, Capabilities.manufacturer, Capabilities.maxLevelIDC);\n"
        "trace(Capabilities.screenDPI, Capabilities.pixelAspectRatio, Capabilities._internal);\n"
        "trace(Capabilities.os.indexOf(\"Linux \") == 0, Capabilities.hasMultiChannelAudio(\"x\"));\n"
        "trace(Capabilities.windowlessDisable);\n"
        "trace(Capabilities.serverString.substr(0, 98));\n"
        "try { new Capabilities(); } catch (e) { trace(e.errorID); }\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines,
              (Lines{
                  "StandAlone MAC 2020,10,3,64 false",
                  "true true false true",
                  "x86 Velnor Macintosh 5.1",
                  "72 1 0",
                  "true false",
                  "true",
                  "A=t&SA=t&SV=t&EV=t&MP3=t&AE=t&VE=t&ACC=f&PR=t&SP=f&SB=t&RP=t&PM=t&DEB=f&V=MAC%202020%2C10%2C3%2C64",
                  "2012",
              }));
}

TEST(ScriptHost, SystemAnswersAndRefusesExitToRemoteContent) {
    HostRun run = runPrograms({
        "import zorvel.system.System;\n"
        "trace(System.vmVersion, System.useCodePage, System.crashHandlingURL);\n"
        "System.useCodePage = true;\n"
        "trace(System.useCodePage, System.totalMemory > 0, System.totalMemoryNumber > 0, System.privateMemory > 0);\n"
        "System.gc(); System.pause(); System.resume();\n"
        "try { System.exit(3); } catch (e) { trace(\"exit refused\", e.errorID); }\n"
        "try { new System(); } catch (e) { trace(e.errorID); }\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"2.1 sec cyclone false null", "true true true true", "exit refused 2017", "2012"}));
}

TEST(ScriptHost, ExitEndsTheProcessOnlyInADebugHost) {
    struct Case {
        bool debug;
        int32_t sandbox;
        bool environment;
        bool allowed;
    };
    const Case cases[] = {
        {true, SecurityContext::kLocalTrusted, false, true},  {true, SecurityContext::kRemote, true, true},
        {true, SecurityContext::kRemote, false, false},       {true, SecurityContext::kLocalWithFile, false, false},
        {false, SecurityContext::kLocalTrusted, true, false}, {false, SecurityContext::kRemote, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemExitAllowed(c.debug, c.sandbox, c.environment), c.allowed)
            << "debug " << c.debug << ", sandbox " << c.sandbox << ", environment " << c.environment;
    }
}

TEST(ScriptHostDeathTest, ExitFromLocalTrustedContentEndsTheProcessWithItsCode) {
    if (!HostIsDebugBuild()) GTEST_SKIP() << "a release host never exits on script's request";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child ends through exit() with the engine alive: no leak report for it.
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    PlayerZvmSettings settings;
    settings.mainPlayer = false;
    EXPECT_EXIT(
        runPrograms({"import zorvel.system.System;\nSystem.exit(3);\n"}, settings, SecurityContext::kLocalTrusted),
        ::testing::ExitedWithCode(3), "");
}

TEST(ScriptHost, SecurityHandsWholeRequestsToTheSecurityLayer) {
    HostRun run = runPrograms({
        "import zorvel.system.Security;\n"
        "trace(Security.sandboxType, Security.pageDomain, Security.exactSettings);\n"
        "Security.exactSettings = false;\n"
        "trace(Security.exactSettings);\n"
        "var many: Array = [];\n"
        "for (var i: int = 0; i < 600; i++) many.push(\"d\" + i + \".example\");\n"
        "Security.allowDomain.apply(null, many);\n"
        "try { Security.allowDomain(\"first.example\", \"a\\u0000b\"); } catch (e) { trace(e.errorID); }\n"
        "Security.allowInsecureDomain(\"a\\u0000b\", null);\n"
        "try { Security.allowDomain(); } catch (e) { trace(e.errorID); }\n"
        "try { Security.loadPolicyFile(null); } catch (e) { trace(e.errorID); }\n"
        "Security.loadPolicyFile(\"http://example.com/policy.xml\");\n"
        "try { new Security(); } catch (e) { trace(e.errorID); }\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"remote null true", "false", "2052", "2001", "2007", "2012"}));
    // The call with the bad string granted nothing, not even its first argument.
    ASSERT_EQ(run.grants.size(), 3u);
    EXPECT_EQ(run.grants[0].kind, SecurityGrantRequest::kAllowDomain);
    ASSERT_EQ(run.grants[0].arguments.size(), 600u);
    EXPECT_EQ(run.grants[0].arguments[599], u"d599.example");
    EXPECT_EQ(run.grants[1].kind, SecurityGrantRequest::kAllowInsecureDomain);
    EXPECT_EQ(run.grants[1].arguments, (std::vector<std::u16string>{std::u16string(u"a\0b", 3), u"null"}));
    EXPECT_EQ(run.grants[2].kind, SecurityGrantRequest::kLoadPolicyFile);
    EXPECT_EQ(run.grants[2].arguments, (std::vector<std::u16string>{u"http://example.com/policy.xml"}));
}

TEST(ScriptHost, SandboxTypeNamesTheRunningContentsSandbox) {
    const std::pair<int32_t, const char*> cases[] = {
        {SecurityContext::kRemote, "remote"},
        {SecurityContext::kLocalWithFile, "localWithFile"},
        {SecurityContext::kLocalWithNetwork, "localWithNetwork"},
        {SecurityContext::kLocalTrusted, "localTrusted"},
    };
    for (const auto& [type, name] : cases) {
        HostRun run = runPrograms({"import zorvel.system.Security;\ntrace(Security.sandboxType);\n"}, {}, type);
        EXPECT_EQ(run.lines, (Lines{name}));
    }
}

// A movie made by the movie writer: each frame carries a bytecode block compiled by zsc, which
// the loader hands to the host as the frame is reached.
TEST(ScriptHost, MovieFramesRunTheirBytecodeBlocksThroughTheHost) {
    const std::vector<uint8_t> first =
        compile("class Greeter { var name: String; function Greeter(n: String) { name = n; }\n"
                "    function greet(): String { return \"hello \" + name; }\n"
                "    function farewell(): String { return \"bye \" + name; } }\n"
                "trace(new Greeter(\"movie\").greet());\n");
    const std::vector<uint8_t> second = compile("trace(\"frame two\", 1 + 1);\nthrow new TypeError(\"late\");\n");
    DwzWriter writer(10, SRECT{0, 2000, 0, 2000}, 24 << 8);
    writer.FileAttributes(0x08);
    writer.DoAbc(0, "first", first);
    writer.ShowFrame();
    writer.DoAbc(0, "second", second);
    writer.ShowFrame();
    const std::vector<uint8_t> bytes = writer.Finish(false);

    std::vector<std::string> lines;
    int32_t uncaught = 0;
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
            ScriptPlayer movie(&player);
            movie.SetDisplayList(&display, true);
            movie.SetScriptHost(core);
            movie.SetExpectedLength(static_cast<int32_t>(bytes.size()));
            movie.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
            movie.FinishData();
            movie.SetDataComplete(true, 8);
            EXPECT_EQ(lines, (Lines{"hello movie"}));
            movie.AdvanceFrame();
            EXPECT_EQ(lines, (Lines{"hello movie", "frame two 2", "TypeError: late"}));
            // Frames walked again do not run their blocks again.
            movie.GotoFrame(0);
            movie.AdvanceFrame();
            EXPECT_EQ(lines.size(), 3u);
            EXPECT_TRUE(core->toplevel()->HasMovie(&movie));
            movie.SetScriptHost(nullptr);
        }
        // With the movie gone, its classes stay defined and a method that never ran still runs.
        const std::vector<uint8_t> later = compile("trace(new Greeter(\"later\").farewell());\n");
        core->RunActionBlock(later.data(), static_cast<int32_t>(later.size()));
        EXPECT_EQ(lines.back(), "bye later");
        uncaught = core->uncaughtErrorCount();
        delete core;
    }
    zvm::GCHeap::destroy();
    EXPECT_EQ(uncaught, 1);
}

TEST(ScriptHost, MultiByteEscapes) {
    const std::pair<std::string, std::string> escapes[] = {
        {"a /\xC3\xA9", "a%20%2F%C3%A9"},
        {"Az09", "Az09"},
        {"", ""},
        {"-_.~", "%2D%5F%2E%7E"},
    };
    for (const auto& [plain, escaped] : escapes) EXPECT_EQ(zvmglue::EscapeMultiByteText(plain), escaped) << plain;
    const std::pair<std::string, std::string> unescapes[] = {
        {"%41%4G1", "A1"},  // the bad escape %4G is dropped whole
        {"%G1", "1"},       // the "%" and the G are dropped
        {"%41%42", "AB"},  {"x%C3%A9y", "x\xC3\xA9y"},
        {"ab%4", "ab"},  // cut short by the end: dropped
        {"ab%", "ab"},     {"100%", "100"},
        {"%%41", "41"},  // "%%" is a bad escape: both are dropped and the run ends
    };
    for (const auto& [escaped, plain] : unescapes) EXPECT_EQ(zvmglue::UnescapeMultiByteText(escaped), plain) << escaped;
}

TEST(ScriptHost, PackageFunctionsAnswerScript) {
    HostRun run = runPrograms({
        "import zorvel.utils.escapeMultiByte;\n"
        "import zorvel.utils.unescapeMultiByte;\n"
        "import zorvel.crypto.generateRandomBytes;\n"
        "import zorvel.system.TavrekExecute;\n"
        "import zorvel.debugger.enterDebugger;\n"
        "import zorvel.profiler.profile;\n"
        "import zorvel.profiler.showRedrawRegions;\n"
        "import zorvel.errors.IllegalOperationError;\n"
        "trace(escapeMultiByte(\"a /\\u00e9\"), escapeMultiByte(null), unescapeMultiByte(\"%41%4G1\"));\n"
        "trace(generateRandomBytes(0), generateRandomBytes(1024).length, generateRandomBytes(16).length);\n"
        "try { generateRandomBytes(1025); } catch (e) { trace(e.errorID); }\n"
        "try { TavrekExecute(\"x\"); } catch (e) { trace(e.errorID, e is IllegalOperationError); }\n"
        "enterDebugger(); profile(true); showRedrawRegions(true);\n"
        "trace(\"done\");\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"a%20%2F%C3%A9 null A1", "null 1024 16", "2004", "2013 true", "done"}));
}

TEST(ScriptHost, DefinitionsAreFoundByNameInTheRunningCodesDomain) {
    HostRun run = runPrograms({
        "package shapes { public class Box { public static const SIDE: int = 7; } }\n"
        "package shapes { public const ORIGIN: int = 3; }\n",
        "import zorvel.utils.getDefinitionByName;\n"
        "var box: Class = getDefinitionByName(\"shapes::Box\") as Class;\n"
        "trace(box != null, box.SIDE, getDefinitionByName(\"shapes.Box\") == box, "
        "getDefinitionByName(\"shapes::ORIGIN\"));\n"
        "trace(getDefinitionByName(\"int\") == int, getDefinitionByName(\"Object\") == Object);\n"
        "var ints: Object = getDefinitionByName(\"Vector.<int>\");\n"
        "trace(ints == Vector.<int>, getDefinitionByName(\"Vector.<Vector.<String>>\") == Vector.<Vector.<String>>);\n"
        "trace(getDefinitionByName(\"Vector.<shapes.Box>\") == Vector.<shapes.Box>, "
        "getDefinitionByName(\"Vector.<*>\") == Vector.<*>);\n"
        // The names getQualifiedClassName gives: Vector in its own package.
        "trace(getDefinitionByName(\"__AS3__.vec::Vector.<int>\") == Vector.<int>,\n"
        "      getDefinitionByName(\"__AS3__.vec::Vector.<__AS3__.vec::Vector.<String>>\") == "
        "Vector.<Vector.<String>>);\n"
        "var names: Array = [\"shapes::Circle\", \"Vector.<int\", \"Vector.<Nowhere>\", \"Vector.<shapes::ORIGIN>\", "
        "null];\n"
        // Nested deeper than any real type: refused, not followed down.
        "var deep: String = \"int\";\n"
        "for (var k: int = 0; k < 40; k++) deep = \"Vector.<\" + deep + \">\";\n"
        "try { getDefinitionByName(deep); } catch (e) { trace(\"deep\", e.errorID); }\n"
        "for (var i: int = 0; i < names.length; i++) {\n"
        "    var name: String = names[i];\n"
        "    try { getDefinitionByName(name); trace(name, \"found\"); } catch (e) { trace(name, e.errorID); }\n"
        "}\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"true 7 true 3", "true true", "true true", "true true", "true true", "deep 1065",
                                "shapes::Circle 1065", "Vector.<int 1065", "Vector.<Nowhere> 1065",
                                "Vector.<shapes::ORIGIN> 1065", "null 1507"}));
}

TEST(ScriptHost, AliasNamesOfValuesAndTheirClasses) {
    HostRun run = runPrograms({
        "package shapes { public class Box {} public class Plain {} }\n",
        "import zorvel.utils.getAliasName;\n"
        "import shapes.Box;\n"
        "import shapes.Plain;\n"
        "registerClassAlias(\"com.example.Box\", Box);\n"
        "trace(getAliasName(new Box()), getAliasName(Box), getAliasName(new Plain()));\n"
        "trace(getAliasName(null), getAliasName(undefined), getAliasName(3));\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"com.example.Box com.example.Box null", "null null null"}));
}

TEST(ScriptHost, TheUtilityPackageDescribesTypesWithTheirAliases) {
    HostRun run = runPrograms({
        "package shapes { public class Box {} public class Plain extends Box {} }\n",
        "import zorvel.utils.describeType;\n"
        "import zorvel.utils.getQualifiedClassName;\n"
        "import zorvel.utils.getQualifiedSuperclassName;\n"
        "import shapes.Box;\n"
        "import shapes.Plain;\n"
        "registerClassAlias(\"com.example.Box\", Box);\n"
        "var box: XML = describeType(new Box());\n"
        "trace(box.@name, box.@alias, describeType(new Plain()).@alias.length(), describeType(Box).@alias);\n"
        "trace(getQualifiedClassName(new Plain()), getQualifiedSuperclassName(new Plain()), "
        "describeType(3).@name);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"shapes::Box com.example.Box 0 com.example.Box", "shapes::Plain shapes::Box int"}));
}

TEST(ScriptHost, WatsonKnowsOneIdForCurrentContent) {
    HostRun run = runPrograms({
        "import zorvel.system.watson;\n"
        "trace(watson(3109405), watson(3109404), watson(0));\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"true false false"}));
}

// The error id a body raised through the VM, or 0 when it returned.
int32_t errorIdOf(PlayerZvmCore* core, const std::function<void()>& body) {
    static thread_local int32_t id;
    id = 0;
    PlayerZvmCore::Guarded(
        core, [&] { body(); },
        [&](Exception* exception) {
            Atom value = exception->value();
            auto* error = atomKind(value) == kObjectType && !atomIsNull(value)
                              ? dynamic_cast<ErrorObject*>(static_cast<ZvmObject*>(atomPtr(value)))
                              : nullptr;
            id = error != nullptr ? error->errorId() : -1;
        });
    return id;
}

TEST(ScriptHost, ToplevelEnumerationsCompareExactly) {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        PlayerZvmSettings settings;
        settings.mainPlayer = false;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(nullptr, &gc, settings);
        ASSERT_TRUE(core->Init());
        PlayerToplevel* toplevel = core->toplevel();
        const std::pair<const char*, int32_t> modes[] = {
            {"opaque", 0}, {"normal", 1}, {"multiply", 3}, {"hardlight", 14}, {"shader", 15},
        };
        for (const auto& mode : modes) {
            const char* name = mode.first;
            const int32_t value = mode.second;
            int32_t got = -1;
            EXPECT_EQ(errorIdOf(core, [&] { got = toplevel->GetBlendModeNumber(core->newStringLatin1(name)); }), 0);
            EXPECT_EQ(got, value) << name;
        }
        EXPECT_EQ(errorIdOf(core, [&] { toplevel->GetBlendModeNumber(core->newStringLatin1("Hardlight")); }), 2008);
        EXPECT_EQ(errorIdOf(core, [&] { toplevel->GetBlendModeNumber(core->newStringLatin1("hardlight ")); }), 2008);
        const EnumEntry table[] = {{"left", 1}, {"right", 2}, {nullptr, 0}};
        EXPECT_EQ(errorIdOf(core, [&] { toplevel->StringToEnum(table, nullptr); }), 2007);
        EXPECT_EQ(errorIdOf(core, [&] { toplevel->EnumToString(table, 3); }), 2008);
        EXPECT_EQ(errorIdOf(core, [&] { toplevel->CheckArgumentCount(0, 1); }), 2001);
        EXPECT_EQ(errorIdOf(core, [&] { toplevel->CheckNonNegative(-0.5); }), 2027);
        EXPECT_EQ(errorIdOf(core, [&] { toplevel->CheckNullArgument(kNullAtom, "x"); }), 2007);
        EXPECT_EQ(errorIdOf(core, [&] { toplevel->CheckNonNegative(0); }), 0);
        delete core;
    }
    zvm::GCHeap::destroy();
}

// An interval manager with a fixed frame rate and records that only count.
class QuietIntervalHost : public IntervalHost {
public:
    double FrameInterval() const override { return 1000.0 / 12; }
    bool TickMode60Hz() const override { return false; }
    void SetRunningIntervals(bool) override {}
    void ActOnRequestedShutdown() override {}
};

class OwnedInterval : public IntervalRecord {
public:
    explicit OwnedInterval(const ScriptPlayer* movie) {
        period = 100;
        owner = movie;
    }
    void Fire(FireMode) override {}
};

TEST(ScriptHost, ToplevelKeepsClassTraitsAndCancelsItsMoviesIntervals) {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        PlayerZvmSettings settings;
        settings.mainPlayer = false;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(nullptr, &gc, settings);
        ASSERT_TRUE(core->Init());
        PlayerToplevel* toplevel = core->toplevel();
        Traits* sprite = toplevel->GetClassTraits(zvmglue::kSpriteClassId);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite, toplevel->GetPlayerClass(zvmglue::kSpriteClassId)->itraits());
        EXPECT_EQ(toplevel->GetClassTraits(zvmglue::kSpriteClassId), sprite);
        EXPECT_NE(toplevel->GetClassTraits(zvmglue::kShapeClassId), sprite);
        EXPECT_EQ(toplevel->GetClassTraits(zvmglue::kClassCount), nullptr);  // traced, nothing raised

        // Only the identity of a movie matters to both lists.
        alignas(8) static char movies[2];
        const auto* mine = reinterpret_cast<ScriptPlayer*>(&movies[0]);
        const auto* other = reinterpret_cast<ScriptPlayer*>(&movies[1]);
        QuietIntervalHost host;
        IntervalMgr intervals(&host, nullptr);
        intervals.Register(new OwnedInterval(mine));
        intervals.Register(new OwnedInterval(other));
        EXPECT_FALSE(toplevel->HasLiveMovie());
        ASSERT_TRUE(toplevel->AddMovie(const_cast<ScriptPlayer*>(mine)));
        EXPECT_TRUE(toplevel->HasLiveMovie());
        toplevel->ClearMovieIntervals(&intervals);
        EXPECT_EQ(intervals.count(), 1);
        toplevel->RemoveMovie(const_cast<ScriptPlayer*>(mine));
        EXPECT_FALSE(toplevel->HasLiveMovie());
        intervals.CancelAll();
        delete core;
    }
    zvm::GCHeap::destroy();
}

TEST(ScriptHost, QualifiedNamesSplitAtTheLastSeparator) {
    struct Case {
        std::u16string name;
        int32_t packageEnd, nameStart;
    };
    const Case cases[] = {
        {u"zorvel.display::Sprite", 14, 16},
        {u"zorvel.display.Sprite", 14, 15},
        {u"Sprite", 0, 0},
        {u"a::b.C", 1, 3},  // "::" wins over a later "."
        {u"a.b::C", 3, 5},
    };
    for (const Case& c : cases) {
        int32_t packageEnd = -1;
        int32_t nameStart = -1;
        PlayerToplevel::ParseQualifiedName(c.name.data(), static_cast<int32_t>(c.name.size()), &packageEnd, &nameStart);
        EXPECT_EQ(packageEnd, c.packageEnd);
        EXPECT_EQ(nameStart, c.nameStart);
    }
}

TEST(ScriptHost, SettingsChooseTheRunModeAndTheJitSwitches) {
    struct Case {
        int32_t jit, osr;
        RunMode mode;
        bool osrEnabled;
        uint32_t threshold;
        const char* osrLine;
    };
    const Case cases[] = {
        {0, -1, kRunInterpretOnly, true, 0, "JIT OSR threshold (default): 0"},
        {1, 0, kRunMixed, false, 0, "JIT OSR disabled (supersedes opt-in)"},
        {2, 17, kRunCompileAll, true, 17, "JIT OSR threshold (default): 17"},
        {7, -1, kRunMixed, true, 0, "Assert failed: "},  // an unknown mode is mixed, after an assertion
    };
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        for (const Case& c : cases) {
            std::vector<std::string> traced;
            SetPlayerTraceObserver([&traced](const char* line) { traced.emplace_back(line); });
            PlayerZvmSettings settings;
            settings.jit = c.jit;
            settings.osr = c.osr;
            settings.cse = false;
            settings.hardening = false;
            InstallScriptHostHooks();
            auto* core = new PlayerZvmCore(nullptr, &gc, settings);
            SetPlayerTraceObserver(nullptr);
            EXPECT_EQ(core->vmConfig().runMode, c.mode) << c.jit;
            EXPECT_EQ(core->vmConfig().osrEnabled, c.osrEnabled) << c.jit;
            EXPECT_EQ(core->vmConfig().osrThreshold, c.threshold) << c.jit;
            EXPECT_EQ(core->vmConfig().jitFlags & (VmConfig::kJitCse | VmConfig::kJitHardening), 0);
            bool seen = false;
            for (const std::string& line : traced) seen = seen || line.find(c.osrLine) == 0;
            EXPECT_TRUE(seen) << c.osrLine;
            EXPECT_NE(std::find(traced.begin(), traced.end(), std::string("JIT CSE: off\n")), traced.end());
            EXPECT_NE(std::find(traced.begin(), traced.end(),
                                std::string("Cache Sizes: bindings 32, metadata 1, methods 32\n")),
                      traced.end());
            delete core;
        }
    }
    zvm::GCHeap::destroy();
}

// The administrator's settings reach the engine: the record's run mode, switches, profile level
// and cache sizes.
TEST(ScriptHost, AdministratorSettingsChooseHowScriptRuns) {
    AdminSettings admin;
    admin.as3JitCode = kRunInterpretOnly;
    admin.as3Osr = 0;
    admin.as3Cse = false;
    admin.as3Inline = false;
    admin.as3Hardening = false;
    admin.as3Prof = 3;
    admin.as3Sse = false;
    admin.cacheSizeBindings = 7;
    admin.cacheSizeMetadata = 2;
    admin.cacheSizeMethods = 9;
    const PlayerZvmSettings settings = PlayerZvmSettings::FromAdmin(admin, false);
    EXPECT_EQ(settings.jit, 0);
    EXPECT_FALSE(settings.mainPlayer);
    EXPECT_EQ(PlayerZvmSettings::FromAdmin(AdminSettings{}, true).jit, 1);
    admin.as3JitCode = kRunCompileAll;
    EXPECT_EQ(PlayerZvmSettings::FromAdmin(admin, true).jit, 2);
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        std::vector<std::string> traced;
        SetPlayerTraceObserver([&traced](const char* line) { traced.emplace_back(line); });
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(nullptr, &gc, settings);
        SetPlayerTraceObserver(nullptr);
        const VmConfig& config = core->vmConfig();
        EXPECT_EQ(config.runMode, kRunInterpretOnly);
        EXPECT_FALSE(config.osrEnabled);
        EXPECT_FALSE(config.inlining);
        EXPECT_EQ(config.profileLevel, 3u);
        // And no collection cycle starts below 3 MiB.
        EXPECT_EQ(gc.policy().lowerLimit(), 768u);
        EXPECT_EQ(config.jitFlags & (VmConfig::kJitCse | VmConfig::kJitSse | VmConfig::kJitHardening), 0);
        for (const char* line :
             {"JIT profile level: 3\n", "Cache Sizes: bindings 7, metadata 2, methods 9\n", "JIT inlining: off\n"})
            EXPECT_NE(std::find(traced.begin(), traced.end(), std::string(line)), traced.end()) << line;
        delete core;
    }
    zvm::GCHeap::destroy();
}

TEST(ScriptHost, ContentLevelsGiveThePlayersCompatibilityWord) {
    const std::pair<int32_t, uint64_t> cases[] = {
        {0, 0},
        {1, 0},
        {2, 0x3F},
        {3, 0x7F},
        {4, 0x7FFFF},
        {6, 0x1FFFFFFFF},
        {7, 0x1FFFFFFFFF},
        {11, 0x7FFFFFFFFFF},
        {12, 0x7FFFFFFFFFF},
        {16, 0xFFFFFFFFFFF},
        {28, 0x1FFFFFFFFFFF},
        {29, 0x3FFFFFFFFFFF},
        {30, 0x3FFFFFFFFFFF},
    };
    for (const auto& [level, word] : cases) EXPECT_EQ(PlayerZvmCore::PlayerCompatWord(level), word) << level;
    // Bit 14 from level 4 on, bit 33 from level 7 on.
    EXPECT_FALSE(PlayerCompatFlags(3).hasPlayerBit(14));
    EXPECT_TRUE(PlayerCompatFlags(4).hasPlayerBit(14));
    EXPECT_FALSE(PlayerCompatFlags(6).hasPlayerBit(33));
    EXPECT_TRUE(PlayerCompatFlags(7).hasPlayerBit(33));
    // The VM's own bits are the level's as the VM gives them.
    EXPECT_EQ(PlayerCompatFlags(9).word0, CompatFlags(9).word0);
    EXPECT_EQ(PlayerCompatFlags(9).word1, CompatFlags(9).word1);
}

TEST(ScriptHost, NewConnectionsStartWithTheClassDefaultObjectEncoding) {
    HostRun run = runPrograms({
        "import zorvel.net.NetConnection;\n"
        "var before:NetConnection = new NetConnection();\n"
        "var other:NetConnection = new NetConnection();\n"
        "other.objectEncoding = 0;\n"
        "trace(before.objectEncoding, other.objectEncoding);\n"
        "trace(NetConnection.defaultObjectEncoding, before.objectEncoding, NetConnection.kGetFarNonce);\n"
        "NetConnection.defaultObjectEncoding = 0;\n"
        "trace(NetConnection.defaultObjectEncoding, new NetConnection().objectEncoding, before.objectEncoding);\n"
        "NetConnection.defaultObjectEncoding = 7;\n"
        "var odd:NetConnection = new NetConnection();\n"
        "trace(NetConnection.defaultObjectEncoding, odd.objectEncoding);\n"
        "try { odd.objectEncoding = 7; } catch (e:ArgumentError) { trace(e.errorID); }\n"
        "odd.objectEncoding = 3;\n"
        "trace(odd.objectEncoding);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"3 0", "3 3 10", "0 0 3", "7 7", "2008", "3"}));
    EXPECT_EQ(run.uncaught, 0);
}

// A subclass's connections start with NetConnection's default encoding too.
TEST(ScriptHost, SubclassConnectionsStartWithTheClassDefaultObjectEncoding) {
    HostRun run = runPrograms({
        "package {\n"
        "import zorvel.net.NetConnection;\n"
        "public class SubConnection extends NetConnection {}\n"
        "}\n"
        "import zorvel.net.NetConnection;\n"
        "trace(new SubConnection().objectEncoding);\n"
        "NetConnection.defaultObjectEncoding = 0;\n"
        "trace(new SubConnection().objectEncoding, new NetConnection().objectEncoding);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"3", "0 0"}));
    EXPECT_EQ(run.uncaught, 0);
}

TEST(ScriptHost, WithoutAHostTheExternalInterfaceRefusesCalls) {
    HostRun run = runPrograms({
        "import zorvel.external.ExternalInterface;\n"
        "trace(ExternalInterface.available, ExternalInterface.objectID, ExternalInterface.marshallExceptions,\n"
        "      ExternalInterface.activeX);\n"
        "try { ExternalInterface.call('f', 1); } catch (e:Error) { trace(e.errorID); }\n"
        "try { ExternalInterface.addCallback('f', function():void {}); } catch (e:Error) { trace(e.errorID); }\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"false null false false", "2067", "2067"}));
    EXPECT_EQ(run.uncaught, 0);
}

TEST(ScriptHost, ConstantNamesAreInternedOnceInOrder) {
    HostRun run = runPrograms({"trace('ok');\n"}, {}, SecurityContext::kRemote, [](PlayerZvmCore* core) {
        EXPECT_EQ(core->GetConstantString(0), core->emptyString());
        for (int32_t i = 0; i < kPlayerConstantNameCount; ++i) {
            ASSERT_NE(kPlayerConstantNames[i], nullptr) << i;
            EXPECT_TRUE(core->GetConstantString(i)->equalsLatin1(kPlayerConstantNames[i])) << i;
        }
        EXPECT_STREQ(kPlayerConstantNames[kPlayerConstantNameCount], "");
        // The names outlive a collection: interning the same text made at run time finds them.
        core->gc()->collect();
        String* made = core->concatStrings(core->newStringLatin1("enter"), core->newStringLatin1("Frame"));
        EXPECT_EQ(core->internString(made), core->GetConstantString(22));
        EXPECT_EQ(core->internConstantString("enterFrame"), core->GetConstantString(22));
        const std::pair<int32_t, int32_t> repeats[] = {{24, 80},   {77, 82},  {130, 147},
                                                       {374, 433}, {79, 443}, {419, 575}};
        for (auto [first, second] : repeats) {
            EXPECT_EQ(core->GetConstantString(first), core->GetConstantString(second)) << first << " " << second;
        }
        EXPECT_TRUE(core->GetConstantString(447)->equalsLatin1("source operand 1"));
        EXPECT_TRUE(core->GetConstantString(575)->equalsLatin1("deviceChange"));
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"ok"}));
}

TEST(ScriptHost, RectanglesInScriptAndInWholePixels) {
    HostRun run = runPrograms(
        {
            "import zorvel.geom.Rectangle;\n"
            "var r:Rectangle = new Rectangle(1, 2.5, 3, 4);\n"
            "var c:Rectangle = r.clone();\n"
            "c.x = 9;\n"
            "trace(r, c, new Rectangle());\n",
        },
        {}, SecurityContext::kRemote, [](PlayerZvmCore* core) {
            struct Case {
                double x, y, width, height;
                IntRect expected;
            };
            const double nan = std::nan("");
            const Case cases[] = {
                {0.5, 0, 1, 0, {0, 2, 0, 0}},      {0, 0, 1e10, -1e10, {0, 1073741823, 0, -1073741823}},
                {2.5, -0.5, 1, -2, {2, 4, 0, -2}}, {-3.5, 10.4, 0.2, 0.1, {-4, -3, 10, 10}},
                {nan, 1, 1, nan, {0, 0, 1, 0}},
            };
            ClassClosure* rectangle = core->GetPlayerClass(zvmglue::kRectangleClassId);
            ASSERT_NE(rectangle, nullptr);
            for (const Case& c : cases) {
                Atom argv[5] = {rectangle->toAtom(), core->doubleToAtom(c.x), core->doubleToAtom(c.y),
                                core->doubleToAtom(c.width), core->doubleToAtom(c.height)};
                Atom made = rectangle->construct(4, argv);
                IntRect got = RectangleToIntRect(core->toplevel(), static_cast<ZvmObject*>(atomPtr(made)));
                EXPECT_EQ((std::vector<int32_t>{got.xmin, got.xmax, got.ymin, got.ymax}),
                          (std::vector<int32_t>{c.expected.xmin, c.expected.xmax, c.expected.ymin, c.expected.ymax}))
                    << c.x << " " << c.y << " " << c.width << " " << c.height;
            }
        });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"(x=1, y=2.5, w=3, h=4) (x=9, y=2.5, w=3, h=4) (x=0, y=0, w=0, h=0)"}));
    EXPECT_EQ(run.uncaught, 0);
}

TEST(ScriptHost, ResponderCallsItsFunctionsAndKeepsTheirErrors) {
    std::vector<bool> invoked;
    int32_t uncaughtAfterThrow = -1;
    HostRun run = runPrograms(
        {
            "import zorvel.net.Responder;\n"
            "var quiet:Responder = new Responder(null);\n"
            "var both:Responder = new Responder(function(a:*):void {}, function(a:*):void {});\n"
            "try { new Responder(Object(3)); } catch (e:TypeError) { trace(e.errorID); }\n"
            "trace('made');\n",
        },
        {}, SecurityContext::kRemote, [&](PlayerZvmCore* core) {
            Toplevel* toplevel = core->toplevel();
            ClassClosure* responderClass = core->GetPlayerClass(zvmglue::kResponderClassId);
            ClassClosure* globals = core->GetPlayerClass(zvmglue::kPlayerGlobalsClassId);
            ClassClosure* external = core->GetPlayerClass(zvmglue::kExternalInterfaceClassId);
            ASSERT_NE(responderClass, nullptr);
            // writeLine traces its argument; ExternalInterface.call throws Error 2067 here.
            Atom writeLine = toplevel->getPublicProperty(globals->toAtom(), core->internConstantString("writeLine"));
            Atom throwing = toplevel->getPublicProperty(external->toAtom(), core->internConstantString("call"));
            Atom argv[3] = {responderClass->toAtom(), writeLine, kNullAtom};
            auto* responder = static_cast<ResponderObject*>(atomPtr(responderClass->construct(1, argv)));
            ASSERT_EQ(responder->status(), nullptr);
            invoked.push_back(responder->Invoke(responder->result(), core->newStringLatin1("answer")->toAtom()));
            // No status function: an error answer calls nothing.
            invoked.push_back(responder->Invoke(responder->status(), core->newStringLatin1("failed")->toAtom()));
            Atom argv2[3] = {responderClass->toAtom(), throwing, writeLine};
            auto* failing = static_cast<ResponderObject*>(atomPtr(responderClass->construct(2, argv2)));
            invoked.push_back(failing->Invoke(failing->result(), core->newStringLatin1("f")->toAtom()));
            uncaughtAfterThrow = core->uncaughtErrorCount();
            invoked.push_back(failing->Invoke(failing->status(), core->newStringLatin1("after")->toAtom()));
        });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"1034", "made", "answer", "Error: Error #2067", "after"}));
    EXPECT_EQ(invoked, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(uncaughtAfterThrow, 1);
    EXPECT_EQ(run.uncaught, 1);
}

TEST(ScriptHost, SecurityDomainIsOneObjectThatScriptCannotMake) {
    const std::string program =
        "import zorvel.system.SecurityDomain;\n"
        "var d:SecurityDomain = SecurityDomain.currentDomain;\n"
        "trace(d != null, d == SecurityDomain.currentDomain, d.domainID);\n"
        "try { new SecurityDomain(); trace('made'); } catch (e:ArgumentError) { trace(e.errorID); }\n"
        "trace(d == SecurityDomain.currentDomain);\n";
    HostRun run = runPrograms({program}, {}, SecurityContext::kRemote, {}, "http://Media.Example.org:8080/a/b.dwz");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"true true media.example.org", "2012", "true"}));
    EXPECT_EQ(run.uncaught, 0);

    // A context without a URL host: an empty identifier, the same one object.
    HostRun local = runPrograms({program}, {}, SecurityContext::kLocalWithFile, {}, "file:///tmp/a.dwz");
    EXPECT_EQ(local.lines, (Lines{"true true ", "2012", "true"}));
}

// One object per domain record: code of two domains in turn gets each its own object back, and a
// second movie of the first domain shares that domain's object.
TEST(ScriptHost, SecurityDomainIsOneObjectPerDomainRecord) {
    const std::vector<std::string> urls = {"http://a.example/one.dwz", "http://b.example/one.dwz",
                                           "http://a.example/two.dwz", "http://b.example/one.dwz"};
    ScriptRunOptions options;
    options.collectBetween = true;
    options.beforeEach = [&urls](PlayerZvmCore* core, size_t index) {
        SecurityContext* context = core->player()->SecurityContexts().CreateContext(
            urls[index], 10, true, SecurityContextTable::kNetworkDefault, nullptr);
        ASSERT_NE(context, nullptr);
        core->SetContentSecurityContext(context);
    };
    ScriptRun run = RunPrograms(
        {
            "import zorvel.system.SecurityDomain;\n"
            "var a:SecurityDomain = SecurityDomain.currentDomain;\n"
            "trace(a.domainID, a == SecurityDomain.currentDomain);\n",
            "import zorvel.system.SecurityDomain;\n"
            "var b:SecurityDomain = SecurityDomain.currentDomain;\n"
            "trace(b.domainID, b == a);\n"
            "try { new SecurityDomain(); trace('made'); } catch (e:ArgumentError) { trace(e.errorID); }\n",
            "import zorvel.system.SecurityDomain;\n"
            "trace(SecurityDomain.currentDomain == a, SecurityDomain.currentDomain.domainID);\n",
            "import zorvel.system.SecurityDomain;\n"
            "trace(SecurityDomain.currentDomain == b, SecurityDomain.currentDomain == a);\n",
        },
        options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"a.example true", "b.example false", "2012", "true a.example", "true false"}));
    EXPECT_EQ(run.uncaught, 0);
}

// exactSettings is the running context's (a version-9 movie keeps its own): a write in one context
// leaves another's value, and a locked context refuses a write with 2054.
TEST(ScriptHost, ExactSettingsAreTheRunningContexts) {
    const std::vector<std::string> urls = {"http://a.example/one.dwz", "http://b.example/one.dwz",
                                           "http://a.example/one.dwz"};
    ScriptRunOptions options;
    options.beforeEach = [&urls](PlayerZvmCore* core, size_t index) {
        SecurityContext* context = core->player()->SecurityContexts().CreateContext(
            urls[index], 9, true, SecurityContextTable::kNetworkDefault, nullptr);
        ASSERT_NE(context, nullptr);
        if (index == 1) context->LockExactSettings();
        core->SetContentSecurityContext(context);
    };
    const std::string write = "import zorvel.system.Security;\n"
                              "trace(Security.exactSettings);\n"
                              "try { Security.exactSettings = false; } catch (e) { trace(e.errorID); }\n"
                              "trace(Security.exactSettings);\n";
    ScriptRun run =
        RunPrograms({write, write, "import zorvel.system.Security;\ntrace(Security.exactSettings);\n"}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"true", "false", "true", "2054", "true", "false"}));
}

TEST(ScriptHost, SmallClassesAnswerAsThisRuntimeHasThem) {
    HostRun run = runPrograms({
        "import zorvel.geom.Point;\n"
        "import zorvel.utils.CustomActions;\n"
        "import zorvel.trace.Trace;\n"
        "import zorvel.sampler.*;\n"
        "import zorvel.net.SharedObjectFlushStatus;\n"
        "function id(f:Function):void { try { f(); trace('none'); } catch (e:Error) { trace(e.name, e.errorID); } }\n"
        "var p:Point = new Point(1.5, -2);\n"
        "trace(p, p.clone(), new Point());\n"
        "id(function():void { CustomActions.installActions(null, null); });\n"
        "id(function():void { CustomActions.installActions('a', null); });\n"
        "id(function():void { CustomActions.installActions('a', 'b'); });\n"
        "id(function():void { CustomActions.uninstallActions(null); });\n"
        "id(function():void { CustomActions.getActions('a'); });\n"
        "id(function():void { CustomActions.actionsList; });\n"
        "id(function():void { new CustomActions(); });\n"
        "id(function():void { new Trace(); });\n"
        "trace(Trace.setLevel(3, 1), Trace.getLevel(1), Trace.setListener(id), Trace.getListener());\n"
        "startSampling(); pauseSampling(); stopSampling(); clearSamples(); sampleInternalAllocs(true);\n"
        "_setSamplerCallback(id);\n"
        "trace(getSampleCount(), getSize(p), getSize('text'), _getSamples(Object), getMemberNames(p));\n"
        "trace(_getInvocationCount(p, new QName('', 'clone'), 0), isGetterSetter(p, new QName('', 'x')));\n"
        "trace(getLexicalScopes(id), getSavedThis(id), getMasterString('abc'));\n"
        "trace(SharedObjectFlushStatus.FLUSHED, SharedObjectFlushStatus.PENDING);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{
                             "(x=1.5, y=-2) (x=1.5, y=-2) (x=0, y=0)",
                             "TypeError 2007",
                             "TypeError 2007",
                             "IllegalOperationError 2013",
                             "TypeError 2007",
                             "IllegalOperationError 2013",
                             "IllegalOperationError 2013",
                             "ArgumentError 2012",
                             "ArgumentError 2012",
                             "undefined 0 undefined null",
                             "-1 0 0 undefined undefined",
                             "-1 false",
                             "null undefined null",
                             "flushed pending",
                         }));
    EXPECT_EQ(run.uncaught, 0);
}

TEST(ScriptHost, SoundTransformsMixAndConvertToThePlayersPercentRecord) {
    std::vector<int32_t> record;
    std::vector<double> back;
    std::vector<int32_t> mixed;
    HostRun run = runPrograms(
        {
            "import zorvel.media.SoundTransform;\n"
            "var t:SoundTransform = new SoundTransform();\n"
            "trace(t.volume, t.leftToLeft, t.rightToRight, t.leftToRight, t.rightToLeft, t.pan);\n"
            "t.pan = 1;\n"
            "trace(t.leftToLeft, t.rightToRight == Math.sqrt(2), t.pan);\n"
            "t.pan = -0.5;\n"
            "trace(Math.abs(t.pan + 0.5) < 1e-12, t.leftToLeft == Math.sqrt(1.5));\n"
            "t.leftToRight = 0.25;\n"
            "trace(t.pan, t.leftToRight);\n"
            "var u:SoundTransform = new SoundTransform(0.555, 0);\n"
            "u.volume = u.volume;\n"
            "trace(u.volume, u.pan);\n"
            "u.rightToLeft = -7;\n"
            "trace(u.rightToLeft);\n",
        },
        {}, SecurityContext::kRemote, [&](PlayerZvmCore* core) {
            ClassClosure* cls = core->GetPlayerClass(zvmglue::kSoundTransformClassId);
            ASSERT_NE(cls, nullptr);
            Atom argv[3] = {cls->toAtom(), core->doubleToAtom(0.555), core->doubleToAtom(0)};
            auto* t = static_cast<SoundTransformObject*>(atomPtr(cls->construct(2, argv)));
            t->leftToRight = -0.019;
            t->rightToLeft = std::nan("");
            t->rightToRight = 1e300;
            SoundXform out;
            ToSoundTransformRecord(t, &out);
            record = {out.volume, out.ll, out.lr, out.rl, out.rr};
            FromSoundTransformRecord(t, out);
            back = {t->volume, t->leftToLeft, t->rightToLeft, t->leftToRight};
            // The mixer hears the script's mix: the right input alone into the left speaker.
            t->volume = 1;
            t->leftToLeft = 0;
            t->rightToLeft = 1;
            t->leftToRight = 0;
            t->rightToRight = 0;
            SoundXform swap;
            ToSoundTransformRecord(t, &swap);
            int16_t frame[2] = {1000, 3000};
            ApplySoundXform(frame, 1, kSound16Bit | kSoundStereo, swap);
            mixed = {frame[0], frame[1]};
        });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"1 1 1 0 0 0", "0 true 1", "true true", "0 0.25", "0.555 0", "-7"}));
    // lr (right into left) holds rightToLeft, rl (left into right) leftToRight.
    EXPECT_EQ(record, (std::vector<int32_t>{55, 100, 0, -1, 2147483647}));
    EXPECT_EQ(back, (std::vector<double>{0.55, 1, 0, -0.01}));
    EXPECT_EQ(mixed, (std::vector<int32_t>{3000, 0}));
    EXPECT_EQ(run.uncaught, 0);
}

}  // namespace
