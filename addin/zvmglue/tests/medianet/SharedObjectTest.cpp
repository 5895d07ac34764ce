// SharedObject over the player's store: what script keeps is in the domain's file, as an
// independent reader (tests/data/sol_amf3.py) reads it, and comes back in the next player; flushes
// past the domain's limit wait for the storage question's answer; the argument and state errors.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/Security/SecurityContext.h"
#include "core/privacyui/SettingsPanels.h"
#include "core/privacyui/SettingsStore.h"
#include "core/privacyui/testing/ScriptedPanelHost.h"
#include "core/sharedobject/SharedObjectNames.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/SharedObjectGlue.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr char kMovieUrl[] = "http://www.example.com/movies/m.dwz";

class SharedObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        OSXFileSystem::SetRootForTesting(m_folder.Path().string());
        ASSERT_TRUE(ComputeSharedObjectRoots(&m_fileSystem, &m_roots));
        m_context.url = kMovieUrl;
        m_context.sandboxType = SecurityContext::kRemote;
    }
    void TearDown() override { OSXFileSystem::SetRootForTesting(""); }

    // Runs the programs in one player whose content comes from kMovieUrl, with this profile.
    ScriptRun RunInPlayer(const std::vector<std::string>& sources,
                          const std::function<void(PlayerZvmCore*)>& after = {},
                          const std::function<void(PlayerZvmCore*)>& before = {}) {
        ScriptRunOptions options;
        options.collectBetween = false;
        options.before = [&](PlayerZvmCore* core) {
            core->SetContentSecurityContext(&m_context);
            SharedObjectHostConfig config;
            config.roots = m_roots;
            config.fileSystem = &m_fileSystem;
            SharedObjectBinding::Configure(core, config);
            if (before) before(core);
        };
        options.after = after;
        return RunPrograms(sources, options);
    }
    std::string FileOf(const std::string& name) const {
        return m_roots.sharedObjectRoot + "/www.example.com/movies/m.dwz/" + name + ".sol";
    }
    std::string Read(const std::string& name) const {
        const auto result = quenth::testpeers::RunProgram({"/usr/bin/python3", QUENTH_SOL_AMF3_READER, FileOf(name)},
                                                          std::chrono::seconds(30));
        EXPECT_EQ(result.exit_code, 0) << result.Describe();
        return result.output;
    }

    quenth::testpeers::TempDirectory m_folder{"sharedobjects"};
    OSXFileSystem m_fileSystem;
    SharedObjectRoots m_roots;
    SecurityContext m_context;
};

const char kImports[] = "import zorvel.net.SharedObject;\n"
                        "import zorvel.events.NetStatusEvent;\n";

TEST_F(SharedObjectTest, WhatScriptFlushesIsTheFileAnotherReaderReadsAndTheNextPlayerLoads) {
    ScriptRun first = RunInPlayer({std::string(kImports) +
                                   "var so: SharedObject = SharedObject.getLocal('prefs');\n"
                                   "trace(so == SharedObject.getLocal('prefs'), so.objectEncoding, so.size);\n"
                                   "so.data.score = 42.5; so.data.name = 'Ada';\n"
                                   "so.data.list = [1, 'two', true];\n"
                                   "so.data.nested = {a: {b: -7}};\n"
                                   "so.data.skipped = function(): void {};\n"
                                   "so.setProperty('x', 1);\n"
                                   "trace(so.flush(), so.size > 0);\n"
                                   "trace(SharedObject.preventBackup);\n"
                                   "SharedObject.preventBackup = true;\n"
                                   "trace(SharedObject.preventBackup);\n"
                                   "so.client = so; trace(so.client == so);\n"
                                   "so.data.later = 'kept at teardown';\n"});
    ASSERT_TRUE(first.booted);
    EXPECT_EQ(first.uncaught, 0);
    EXPECT_EQ(first.lines, (Lines{"true 3 0", "flushed true", "false", "false", "true"}));
    // The teardown wrote the change made after the flush.
    EXPECT_EQ(Read("prefs"),
              "{\"encoding\": 3, \"name\": \"prefs\", \"properties\": [[\"later\", \"kept at teardown\", 0], "
              "[\"list\", [1, \"two\", true], 0], [\"name\", \"Ada\", 0], [\"nested\", {\"a\": {\"b\": -7}}, 0], "
              "[\"score\", 42.5, 0], [\"x\", 1, 0]], \"size\": " +
                  std::to_string(fs::file_size(FileOf("prefs"))) + ", \"version\": 4}\n");

    ScriptRun second = RunInPlayer({std::string(kImports) +
                                    "var so: SharedObject = SharedObject.getLocal('prefs');\n"
                                    "trace(so.data.score, so.data.name, so.data.list.join('/'), so.data.nested.a.b);\n"
                                    "trace(so.data.later, typeof so.data.skipped);\n"
                                    "so.setProperty('x', '1');\n"
                                    "trace(typeof so.data.x);\n"
                                    "so.clear();\n"
                                    "trace(so.size, so.data.score);\n"});
    ASSERT_TRUE(second.booted);
    EXPECT_EQ(second.uncaught, 0);
    EXPECT_EQ(second.lines, (Lines{"42.5 Ada 1/two/true -7", "kept at teardown undefined", "number", "0 undefined"}));
    // An object without properties has no file.
    EXPECT_FALSE(fs::exists(FileOf("prefs")));
}

TEST_F(SharedObjectTest, AnObjectOfEncodingZeroIsStoredInAmf0WithItsSharedReferences) {
    ScriptRun first = RunInPlayer({std::string(kImports) + "var so: SharedObject = SharedObject.getLocal('old');\n"
                                                           "so.objectEncoding = 0;\n"
                                                           "var shared: Object = {n: 1};\n"
                                                           "so.data.a = shared; so.data.b = shared;\n"
                                                           "so.data.when = new Date(86400000);\n"
                                                           "so.data.list = ['x', null, undefined];\n"
                                                           "so.data.named = []; so.data.named.k = 'v';\n"
                                                           "trace(so.flush());\n"});
    ASSERT_TRUE(first.booted);
    EXPECT_EQ(first.uncaught, 0);
    EXPECT_EQ(first.lines, (Lines{"flushed"}));
    const std::string read = Read("old");
    EXPECT_NE(read.find("\"encoding\": 0"), std::string::npos) << read;
    EXPECT_NE(read.find("[\"list\", [\"x\", null, \"<undefined>\"], 0]"), std::string::npos) << read;
    EXPECT_NE(read.find("[\"named\", {\"k\": \"v\"}, 0]"), std::string::npos) << read;
    EXPECT_NE(read.find("[\"when\", {\"<date>\": 86400000.0}, 0]"), std::string::npos) << read;
    // One of the two properties holds the object, the other refers to it.
    const bool aHolds = read.find("[\"a\", {\"n\": 1.0}, 0]") != std::string::npos;
    EXPECT_NE(read.find(aHolds ? "[\"b\", {\"<ref>\": " : "[\"a\", {\"<ref>\": "), std::string::npos) << read;

    ScriptRun second = RunInPlayer({std::string(kImports) +
                                    "var so: SharedObject = SharedObject.getLocal('old');\n"
                                    "trace(so.data.a == so.data.b, so.data.a.n, so.data.when.getTime(),\n"
                                    "  so.data.list.length, so.data.list[2] === undefined, so.data.named.k);\n"});
    ASSERT_TRUE(second.booted);
    EXPECT_EQ(second.uncaught, 0);
    EXPECT_EQ(second.lines, (Lines{"true 1 86400000 3 true v"}));
}

TEST_F(SharedObjectTest, AFlushPastTheDomainsLimitWaitsForTheAnswerToOneQuestion) {
    struct Case {
        const char* what;
        bool panels;    // a panel layer that shows the question; without one it is declined
        double answer;  // the domain's new limit in kilobytes, written by the panel
        Lines lines;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"more room", true, 100, {"pending pending", "SharedObject.Flush.Success status"}, true},
        {"refused", true, -1, {"pending pending", "SharedObject.Flush.Failed error"}, false},
        {"still too small", true, 1, {"pending pending", "SharedObject.Flush.Failed error"}, false},
        {"no panel layer", false, 0, {"pending pending", "SharedObject.Flush.Failed error"}, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_roots.sharedObjectRoot + "/www.example.com");
        std::unique_ptr<ScriptedPanelHost> panelHost;
        ScriptRun run = RunInPlayer(
            {std::string(kImports) + "var so: SharedObject = SharedObject.getLocal('big');\n"
                                     "var text: String = 'x'; while (text.length < 3000) text += text;\n"
                                     "so.data.text = text;\n"
                                     "so.addEventListener('netStatus', function(e: NetStatusEvent): void {\n"
                                     "  trace(e.info.code, e.info.level);\n"
                                     "});\n"
                                     "trace(so.flush(), so.flush());\n"},
            [&](PlayerZvmCore* core) {
                // The player's idle steps show the question and deliver its answer.
                for (int tick = 0; tick < 3 && CurrentLines().size() < 2; ++tick) SharedObjectBinding::Idle(core);
            },
            [&](PlayerZvmCore* core) {
                SharedObjectBinding* binding = SharedObjectBinding::For(core);
                binding->settings()->SetSetting("www.example.com", "klimit", SolValue::Number(2), true);
                if (!c.panels) return;
                panelHost = std::make_unique<ScriptedPanelHost>(binding->settings());
                panelHost->stage.right = 550;
                panelHost->stage.bottom = 400;
                binding->SetPanelHost(panelHost.get());
                panelHost->SetPanels(binding->panels());
                ScriptedPanelHost::Decision decision;
                decision.writesLimit = true;
                decision.klimit = c.answer;
                panelHost->Decide(SettingsPanels::kStorage, decision);
            });
        ASSERT_TRUE(run.booted) << c.what;
        EXPECT_EQ(run.uncaught, 0) << c.what;
        if (panelHost != nullptr) {
            ASSERT_EQ(panelHost->shown.size(), 1u) << c.what;
            EXPECT_EQ(panelHost->shown[0].domain, "www.example.com") << c.what;
            EXPECT_EQ(panelHost->shown[0].krequest, 5) << c.what;  // 4096 bytes of text and the file around them
        }
        EXPECT_EQ(run.lines, c.lines) << c.what;
        // A refused object keeps its data in the player but never reaches the disk.
        EXPECT_EQ(fs::exists(FileOf("big")), c.stored) << c.what;
    }
}

TEST_F(SharedObjectTest, TheSystemsOwnContentMeasuresAndDeletesADomainsObjects) {
    ScriptRun content = RunInPlayer({std::string(kImports) + "var so: SharedObject = SharedObject.getLocal('kept');\n"
                                                             "so.data.v = 'x'; trace(so.flush());\n"});
    ASSERT_TRUE(content.booted);
    EXPECT_EQ(content.lines, (Lines{"flushed"}));
    ASSERT_TRUE(fs::exists(FileOf("kept")));
    m_context.systemDomain = true;
    ScriptRun system =
        RunInPlayer({std::string(kImports) + "trace(SharedObject.getDiskUsage('http://www.example.com/'));\n"
                                             "trace(SharedObject.deleteAll('http://www.example.com/'));\n"
                                             "trace(SharedObject.getDiskUsage('http://www.example.com/'));\n"});
    ASSERT_TRUE(system.booted);
    EXPECT_EQ(system.uncaught, 0);
    // Every file counts at least one kilobyte.
    EXPECT_EQ(system.lines, (Lines{"1024", "0", "0"}));
    EXPECT_FALSE(fs::exists(FileOf("kept")));
}

TEST_F(SharedObjectTest, BadArgumentsAndObjectsWithoutAStoreRaiseTheirErrors) {
    ScriptRun run = RunInPlayer({std::string(kImports) +
                                 "function id(f: Function): String {\n"
                                 "  try { f(); } catch (e: Error) { return e.errorID + ' ' + (e is TypeError) + ' ' +\n"
                                 "    (e is ArgumentError) + ' ' + (e is SecurityError); }\n"
                                 "  return 'none';\n"
                                 "}\n"
                                 "var so: SharedObject = SharedObject.getLocal('errors');\n"
                                 "var bare: SharedObject = new SharedObject();\n"
                                 "trace(id(function(): void { SharedObject.getLocal(null); }));\n"
                                 "trace(id(function(): void { SharedObject.getLocal('a b'); }));\n"
                                 "trace(id(function(): void { SharedObject.getLocal('x', '/elsewhere'); }));\n"
                                 "trace(id(function(): void { SharedObject.getDiskUsage('http://a.com/'); }));\n"
                                 "trace(id(function(): void { SharedObject.deleteAll(null); }));\n"
                                 "trace(id(function(): void { bare.objectEncoding; }));\n"
                                 "trace(id(function(): void { bare.setDirty('a'); }));\n"
                                 "trace(id(function(): void { so.setDirty(null); }));\n"
                                 "trace(id(function(): void { so.objectEncoding = 1; }));\n"
                                 "trace(id(function(): void { so.client = null; }));\n"
                                 "trace(id(function(): void { so.connect(null); }));\n"
                                 "so.objectEncoding = 0; trace(so.objectEncoding, bare.client == bare);\n"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"2007 true false false", "2134 false false false", "2134 false false false",
                                "2014 false false false", "2007 true false false", "2159 false false false",
                                "2159 false false false", "2007 true false false", "2008 false true false",
                                "2004 true false false", "2139 false false false", "0 true"}));
}

}  // namespace
