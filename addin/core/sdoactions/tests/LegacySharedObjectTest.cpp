// Legacy SharedObject over the player's store of shared-object files: what one movie's frame
// script keeps is in its domain's file as an independent reader reads it, and comes back to the
// same movie in a second player; clear, getSize, the lookup of an open object, what is left
// unflushed when the player goes, and the failure report to System.onStatus.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArrayChanges.h"
#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityDomain.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/privacyui/SettingsStore.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sharedobject/SharedObjectNames.h"
#include "core/sharedobject/SharedObjectStore.h"
#include "core/sharedobject/SolValue.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

constexpr char kMovieUrl[] = "http://www.example.com/movies/m.dwz";

std::string GetLocal(const std::string& name) { return CallMethod("SharedObject", "getLocal", {Str(name)}); }

// "so", the object "big" holding 4096 bytes of text: more than the 2 KB its domain has (below).
std::string BigObject() {
    std::string script = Var("so", GetLocal("big"));
    script += Var("text", Str("x"));
    for (int i = 0; i < 12; ++i) script += Var("text", Get("text") + Get("text") + "add2\n");
    return script + SetMember("so.data", "text", Get("text"));
}

// The domain may keep 2 KB.
void LimitTheDomain(ActionPlayer& player) {
    LegacySharedObjectHost::For(&player)->settings()->SetSetting("www.example.com", "klimit", SolValue::Number(2),
                                                                 true);
}

class LegacySharedObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        OSXFileSystem::SetRootForTesting(m_folder.Path().string());
        ASSERT_TRUE(ComputeSharedObjectRoots(&m_fileSystem, &m_roots));
    }
    void TearDown() override { OSXFileSystem::SetRootForTesting(""); }

    // One player from kMovieUrl whose single frame runs the script; the player is gone (and has
    // written what was left unflushed) when this returns.
    // `before` runs before the frame, `after` after it with the player still there.
    Lines Play(const std::string& frameScript, const std::function<void(ActionPlayer&)>& before = {},
               const std::function<void(LegacySharedObjectHost*)>& after = {}) {
        DwzWriter writer(8, SRECT{0, 2000, 0, 2000}, 12 << 8);
        writer.DoAction(Assemble(frameScript));
        writer.ShowFrame();
        const std::vector<uint8_t> bytes = writer.Finish(false);
        ActionRun trace;
        {
            auto player = std::make_unique<ActionPlayer>();
            LegacySharedObjectHost::Configure(player.get(), m_roots, &m_fileSystem);
            player->Interpreter().SetTraceSink(&ActionRun::Sink, &trace);
            ScriptPlayer& root = *player->RootMovie();
            root.SetURL(kMovieUrl);
            root.SetExpectedLength(static_cast<int32_t>(bytes.size()));
            EXPECT_TRUE(root.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
            root.FinishData();
            root.SetDataComplete(true, root.Version());
            if (before) before(*player);
            player->DoActions(0);
            if (after) after(LegacySharedObjectHost::For(player.get()));
        }
        return trace.lines;
    }
    std::string FileOf(const std::string& name) const {
        return m_roots.sharedObjectRoot + "/www.example.com/movies/m.dwz/" + name + ".sol";
    }
    // The file as the independent reader prints it (JSON).
    std::string Read(const std::string& name) const {
        const auto result = quenth::testpeers::RunProgram({"/usr/bin/python3", QUENTH_SOL_READER, FileOf(name)},
                                                          std::chrono::seconds(30));
        EXPECT_EQ(result.exit_code, 0) << result.Describe();
        return result.output;
    }

    TestHeap m_heap;
    quenth::testpeers::TempDirectory m_folder{"legacysharedobjects"};
    OSXFileSystem m_fileSystem;
    SharedObjectRoots m_roots;
};

TEST_F(LegacySharedObjectTest, WhatAFrameFlushesIsTheFileAnotherReaderReadsAndTheNextPlayerLoads) {
    std::string writer = Var("so", GetLocal("prefs"));
    writer += SetMember("so.data", "name", Str("ann"));
    writer += SetMember("so.data", "count", Num(3.5));
    writer += SetMember("so.data", "list", Bool(true) + Str("two") + Num(1) + Num(3) + "initArray\n");
    writer += SetMember("so.data", "nested",
                        Str("a") + Str("b") + "push null\n" + Num(1) + "initObject\n" + Num(1) + "initObject\n");
    writer += SetMember("so.data", "again", Get("so.data.nested"));
    writer += SetMember("so.data", "skipped", Function("fnEnd", {}, ""));
    writer += SetMember("so.data", "when", New("Date", {Num(86400000)}));
    writer += Trace(CallMethod("so", "flush", {}));
    writer += Trace(CallMethod("so", "getSize", {}) + Num(0) + "greater\n");
    writer += Trace(GetLocal("prefs") + Get("so") + "equals2\n");
    EXPECT_EQ(Play(writer), (Lines{"true", "true", "true"}));

    const std::string json = Read("prefs");
    EXPECT_NE(json.find("\"name\": \"prefs\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"encoding\": 0"), std::string::npos) << json;
    EXPECT_NE(json.find("[\"name\", \"ann\", 0]"), std::string::npos) << json;
    EXPECT_NE(json.find("[\"count\", 3.5, 0]"), std::string::npos) << json;
    EXPECT_EQ(json.find("skipped"), std::string::npos) << json;
    EXPECT_NE(json.find("[\"when\", {\"<date>\": 86400000.0}, 0]"), std::string::npos) << json;

    std::string reader = Var("so", GetLocal("prefs"));
    for (const char* path : {"so.data.name", "so.data.count", "so.data.list.1", "so.data.list.2", "so.data.list.length",
                             "so.data.nested.a.b", "so.data.skipped"})
        reader += Trace(Get(path));
    reader += Trace(Get("so.data.again") + Get("so.data.nested") + "equals2\n");
    reader +=
        Trace(CallMethod("so.data.when", "getUTCDate", {})) + Trace(Get("so.data.when") + Get("Date") + "instanceOf\n");
    EXPECT_EQ(Play(reader), (Lines{"ann", "3.5", "two", "true", "3", "null", "undefined", "true", "2", "true"}));
}

TEST_F(LegacySharedObjectTest, UnflushedChangesAreWrittenWhenThePlayerGoesAndClearEmptiesTheObject) {
    EXPECT_EQ(Play(Var("so", GetLocal("kept")) + SetMember("so.data", "x", Num(7))), Lines{});
    EXPECT_TRUE(std::filesystem::exists(FileOf("kept")));
    std::string next = Var("so", GetLocal("kept")) + Trace(Get("so.data.x"));
    next += CallMethod("so", "clear", {}) + "pop\n";
    next += Trace(Get("so.data.x")) + Trace(CallMethod("so", "getSize", {}));
    EXPECT_EQ(Play(next), (Lines{"7", "undefined", "0"}));
    EXPECT_EQ(Play(Var("so", GetLocal("kept")) + Trace(Get("so.data.x"))), Lines{"undefined"});
}

// A loop that clears an open object and gives its data a new object each round, then drops the
// object: what clear replaced is collected, while the open object, which nothing in script holds
// any more, is still what getLocal answers and what is written when the player goes.
TEST_F(LegacySharedObjectTest, ReplacedDataIsCollectedWhileAnOpenObjectScriptDroppedIsKept) {
    constexpr int kRounds = 2000;
    std::string script = Var("so", GetLocal("churn"));
    script += "push 0\nstoreRegister 1\npop\nround:\n" + CallMethod("so", "clear", {}) + "pop\n";
    script += SetMember("so.data", "o", "push \"n\" reg:1 1\ninitObject\n");
    script += "push reg:1\nincrement\nstoreRegister 1\npush " + std::to_string(kRounds) + "\nless2\nif round\n";
    // A failed creation leaves its new object to script alone.
    script += GetLocal("bad~name") + "pop\n" + Var("so", "push undefined\n");
    script += "push 0\nstoreRegister 1\npop\nchurn:\npush \"s\" reg:1\nadd2\npop\npush 0\ninitObject\npop\n"
              "push reg:1\nincrement\nstoreRegister 1\npush 5000\nless2\nif churn\n";
    script += Var("again", GetLocal("churn")) + Trace(Get("again.data.o.n"));
    ActionPlayer* played = nullptr;
    size_t objectsBefore = 0;
    size_t collectionsBefore = 0;
    const auto before = [&](ActionPlayer& player) {
        played = &player;
        player.Interpreter().Heap().SetMinCollectBytes(2048);
        objectsBefore = player.Interpreter().Heap().ObjectCount();
        collectionsBefore = player.Interpreter().Heap().Collections();
    };
    const auto after = [&](LegacySharedObjectHost*) {
        const ScriptHeap& heap = played->Interpreter().Heap();
        EXPECT_GE(heap.Collections(), collectionsBefore + 3);
        // Kept for good, each round would leave its data object and the object in it (the global
        // objects, made after `before`, are some hundreds).
        EXPECT_LT(heap.ObjectCount() - objectsBefore, static_cast<size_t>(kRounds));
    };
    EXPECT_EQ(Play(script, before, after), Lines{std::to_string(kRounds - 1)});
    EXPECT_EQ(Play(Var("so", GetLocal("churn")) + Trace(Get("so.data.o.n"))), Lines{std::to_string(kRounds - 1)});
}

// The objects a stored object's data decodes to go once clear replaced them, and the statuses of
// failed creations once System.onStatus let go of them; an object and a status script kept stay.
TEST_F(LegacySharedObjectTest, DecodedDataAndFailureStatusesScriptDropsAreCollectedAndOnesItKeepsStay) {
    constexpr int kStored = 300;
    constexpr int kFailures = 300;
    std::string store = Var("so", GetLocal("many")) + SetMember("so.data", "list", "push 0\ninitArray\n");
    store += "push 0\nstoreRegister 1\npop\nfill:\n" + Get("so.data.list") + "push reg:1 \"n\" reg:1 1\ninitObject\n" +
             "setMember\npush reg:1\nincrement\nstoreRegister 1\npush " + std::to_string(kStored) +
             "\nless2\nif fill\n";
    EXPECT_EQ(Play(store), Lines{});

    std::string frame = SetMember("System", "onStatus",
                                  Function("onStatusEnd", {"info"},
                                           Get("_root.keptInfo") + "push undefined\nequals2\nnot\nif keptEnd\n" +
                                               SetMember("_root", "keptInfo", Get("info")) + "keptEnd:\n"));
    frame += Var("so", GetLocal("many")) + SetMember("_root", "kept", Get("so.data.list") + "push 7\ngetMember\n");
    const std::string churn = "push 0\nstoreRegister 1\npop\nchurn:\npush \"s\" reg:1\nadd2\npop\npush reg:1\n"
                              "increment\nstoreRegister 1\npush 5000\nless2\nif churn\n";
    ActionPlayer* played = nullptr;
    const auto before = [&](ActionPlayer& player) {
        played = &player;
        player.Interpreter().Heap().SetMinCollectBytes(2048);
    };
    const auto after = [&](LegacySharedObjectHost*) {
        const auto run = [&](const std::string& source) {
            const std::vector<uint8_t> code = Assemble(source);
            played->Interpreter().DoActions(code.data(), static_cast<int32_t>(code.size()), 8, played->RootMovie());
        };
        const ScriptHeap& heap = played->Interpreter().Heap();
        run(churn);
        const size_t decoded = heap.ObjectCount();
        const size_t collections = heap.Collections();
        run(CallMethod("so", "clear", {}) + "pop\n" + Var("so", "push undefined\n") + churn);
        // Kept for good, every object the data decoded to would stay after clear.
        EXPECT_LT(heap.ObjectCount() + kStored / 2, decoded);
        const size_t cleared = heap.ObjectCount();
        run("push 0\nstoreRegister 2\npop\nfail:\n" + GetLocal("bad~name") +
            "pop\npush reg:2\nincrement\nstoreRegister 2\npush " + std::to_string(kFailures) + "\nless2\nif fail\n" +
            churn);
        EXPECT_GE(heap.Collections(), collections + 6);
        // Kept for good, every failure's status would stay.
        EXPECT_LT(heap.ObjectCount(), cleared + kFailures / 2);
        run(Trace(Get("_root.kept.n")) + Trace(Get("_root.keptInfo.code")));
    };
    EXPECT_EQ(Play(frame, before, after), (Lines{"7", "SharedObject.Failed"}));
}

TEST_F(LegacySharedObjectTest, ACreationThatFailsTellsSystemOnStatusAndAnswersNull) {
    std::string script =
        SetMember("System", "onStatus",
                  Function("onStatusEnd", {"info"},
                           Trace(Get("info.code") + Str(" ") + "add2\n" + Get("info.level") + "add2\n" + Str(" ") +
                                 "add2\n" + Get("info.description") + "add2\n")));
    for (const char* name : {"bad~name", "with space", ""}) script += Trace(GetLocal(name));
    // A secure object for content that did not come over https.
    script += Trace(CallMethod("SharedObject", "getLocal", {Str("s"), "push undefined\n", Bool(true)}));
    const std::string failed = "SharedObject.Failed error Could not create shared object.";
    EXPECT_EQ(Play(script), (Lines{failed, "null", failed, "null", failed, "null", failed, "null"}));
}

// A player kept off the network stores nothing for content: the creation fails as any other.
TEST_F(LegacySharedObjectTest, APlayerWithoutNetworkingMakesNoSharedObjects) {
    const std::string script =
        SetMember("System", "onStatus", Function("onStatusEnd", {"info"}, Trace(Get("info.code")))) +
        Trace(GetLocal("kept"));
    EXPECT_EQ(Play(script, [](ActionPlayer& player) { player.allowNetworking = CorePlayer::kNetworkingNone; }),
              (Lines{"SharedObject.Failed", "null"}));
    EXPECT_EQ(Play(Trace(GetLocal("kept") + "typeOf\n")), (Lines{"object"}));
}

TEST_F(LegacySharedObjectTest, MethodsOnOtherObjectsDoNothing) {
    std::string script = Var("o", New("Object"));
    script += SetMember("o", "flush", Get("SharedObject.prototype.flush"));
    script += Trace(CallMethod("o", "flush", {}));
    script += Trace(CallMethod("SharedObject", "getDiskUsage", {Str("http://www.example.com/")}));
    EXPECT_EQ(Play(script), (Lines{"undefined", "undefined"}));
}

TEST_F(LegacySharedObjectTest, AFlushPastTheDomainsLimitIsPendingUntilTheStorageQuestionIsAnswered) {
    struct Case {
        const char* what;
        int64_t grantedBytes;  // the answer: the room the user gives (written as the domain's limit), or refused
        Lines lines;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"more room", 100 * 1024, {"pending", "pending", "SharedObject.Flush.Success status"}, true},
        {"refused",
         SharedObjectStore::kStorageRefused,
         {"pending", "pending", "SharedObject.Flush.Failed error"},
         false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(m_roots.sharedObjectRoot + "/www.example.com");
        std::string script = BigObject();
        script += SetMember("so", "onStatus",
                            Function("statusEnd", {"info"},
                                     Trace(Get("info.code") + Str(" ") + "add2\n" + Get("info.level") + "add2\n")));
        script += Trace(CallMethod("so", "flush", {})) + Trace(CallMethod("so", "flush", {}));
        const Lines lines = Play(script, LimitTheDomain, [&](LegacySharedObjectHost* host) {
            // The panel's part: one question for both flushes, then its answer.
            PrivacyRequest request;
            ASSERT_TRUE(host->privacy()->TakeRequest(PrivacyRequest::kStorage, &request)) << c.what;
            EXPECT_FALSE(host->privacy()->TakeRequest(PrivacyRequest::kStorage, &request)) << c.what;
            EXPECT_EQ(request.domain, "www.example.com") << c.what;
            if (c.grantedBytes > 0)
                host->settings()->SetSetting("www.example.com", "klimit",
                                             SolValue::Number(static_cast<double>(c.grantedBytes / 1024)), true);
            host->store()->OnStorageAnswer(request.index, c.grantedBytes);
        });
        EXPECT_EQ(lines, c.lines) << c.what;
        EXPECT_EQ(std::filesystem::exists(FileOf("big")), c.stored) << c.what;
    }
}

// close writes what script holds at once; called from the object's own onStatus it waits for the
// player's next idle step, and then writes what the handler left.
TEST_F(LegacySharedObjectTest, CloseWritesTheDataAndWaitsWhileItsOwnOnStatusRuns) {
    std::string script = Var("so", GetLocal("closed")) + SetMember("so.data", "x", Num(5));
    script += CallMethod("so", "close", {}) + "pop\n";
    Play(script, {}, [&](LegacySharedObjectHost*) {
        EXPECT_NE(Read("closed").find("[\"x\", 5.0, 0]"), std::string::npos) << Read("closed");
    });

    std::filesystem::remove_all(m_roots.sharedObjectRoot + "/www.example.com");
    script = BigObject();
    script += SetMember("so", "onStatus",
                        Function("statusEnd", {"info"},
                                 CallMethod("so", "close", {}) + "pop\n" + SetMember("so.data", "late", Num(7))));
    script += Trace(CallMethod("so", "flush", {}));
    const Lines lines = Play(script, LimitTheDomain, [&](LegacySharedObjectHost* host) {
        PrivacyRequest request;
        ASSERT_TRUE(host->privacy()->TakeRequest(PrivacyRequest::kStorage, &request));
        host->settings()->SetSetting("www.example.com", "klimit", SolValue::Number(100), true);
        host->store()->OnStorageAnswer(request.index, 100 * 1024);
        EXPECT_EQ(Read("big").find("late"), std::string::npos) << "the handler's close waits";
        host->Service();
        EXPECT_NE(Read("big").find("[\"late\", 7.0, 0]"), std::string::npos) << Read("big");
    });
    EXPECT_EQ(lines, Lines{"pending"});
}

TEST_F(LegacySharedObjectTest, ALocalPathStoresTheObjectHigherUpTheMoviesPath) {
    std::string script = SetMember("System", "onStatus", Function("onStatusEnd", {"info"}, Trace(Get("info.code"))));
    script += Var("so", CallMethod("SharedObject", "getLocal", {Str("site"), Str("/movies")}));
    script += SetMember("so.data", "v", Num(1)) + Trace(CallMethod("so", "flush", {}));
    // A path the movie is not under has no object.
    script += Trace(CallMethod("SharedObject", "getLocal", {Str("site"), Str("/elsewhere")}));
    EXPECT_EQ(Play(script), (Lines{"true", "SharedObject.Failed", "null"}));
    EXPECT_TRUE(std::filesystem::exists(m_roots.sharedObjectRoot + "/www.example.com/movies/site.sol"));
    EXPECT_FALSE(std::filesystem::exists(FileOf("site")));
}

TEST_F(LegacySharedObjectTest, ThePlayersOwnContentMeasuresAndDeletesADomainsObjects) {
    EXPECT_EQ(
        Play(Var("so", GetLocal("kept")) + SetMember("so.data", "v", Str("x")) + Trace(CallMethod("so", "flush", {}))),
        Lines{"true"});
    ASSERT_TRUE(std::filesystem::exists(FileOf("kept")));
    const std::string usage = Trace(CallMethod("SharedObject", "getDiskUsage", {Str("http://www.example.com/")}));
    const std::string remove = Trace(CallMethod("SharedObject", "deleteAll", {Str("http://www.example.com/")}));
    // Other content is answered nothing and deletes nothing.
    EXPECT_EQ(Play(usage + remove), (Lines{"undefined", "undefined"}));
    ASSERT_TRUE(std::filesystem::exists(FileOf("kept")));
    const Lines system = Play(usage + remove + usage, [](ActionPlayer& player) {
        SecurityContext* context = player.MovieSecurityContext(player.RootMovie());
        ASSERT_NE(context, nullptr);
        context->systemDomain = true;
        if (context->exactDomain != nullptr) context->exactDomain->isSystem = true;
    });
    ASSERT_EQ(system.size(), 3u);
    ASSERT_NE(system[0], "undefined");
    EXPECT_GT(std::stod(system[0]), 0);
    EXPECT_EQ(system[1], "0");
    EXPECT_EQ(system[2], "0");
    EXPECT_FALSE(std::filesystem::exists(FileOf("kept")));
}

}  // namespace

// A remote object asked for with a local path keeps a copy on disk: what flush wrote and what was
// left when the player went come back to the next player's object before any server answers.
TEST_F(LegacySharedObjectTest, ARemoteObjectsLocalCopyKeepsItsDataForTheNextPlayer) {
    const std::string getRemote =
        CallMethod("SharedObject", "getRemote", {Str("room"), Str("rtmp://localhost/app"), Str("/")});
    std::string first = Var("so", getRemote) + SetMember("so.data", "score", Num(5));
    first += Trace(CallMethod("so", "flush", {}));
    first += SetMember("so.data", "name", Str("kept"));
    EXPECT_EQ(Play(first), (Lines{"true"}));
    std::string second = Var("so", getRemote);
    second += TraceJoined("", Get("so.data.score") + Str(" ") + "add2\n" + Get("so.data.name") + "add2\n");
    // The same object asked for without its local path hears so.
    second += SetMember("so", "onStatus", Function("soStatusEnd", {"info"}, TraceJoined("status ", Get("info.code"))));
    second += Trace(CallMethod("SharedObject", "getRemote", {Str("room"), Str("rtmp://localhost/app"), Bool(true)}) +
                    Get("so") + "strictEquals\n");
    // A remote object without a local path has no copy to write.
    second += Var("other", CallMethod("SharedObject", "getRemote", {Str("room"), Str("rtmp://localhost/app")}));
    second += Trace(CallMethod("other", "flush", {}));
    EXPECT_EQ(Play(second), (Lines{"5 kept", "status SharedObject.BadPersistence", "true", "false"}));
}

// Each Array method that changes its receiver, on an array in data (and in an object in data), is
// in the file: in what the next flush writes, with the same data flushed before, and in what the
// player writes of its unflushed data when it goes. Each method has an object (and a file) of its
// own, so that no other change makes its object dirty. The next player reads the files the last
// one left; what the flushes wrote is kept aside before the first player goes and writes again.
TEST_F(LegacySharedObjectTest, ArrayMethodsThatChangeAnArrayInDataReachTheFile) {
    using namespace arraychanges;
    const DataOf dataOf = [](const std::string& name) { return "so_" + name + ".data"; };
    std::string open;
    std::string flush;
    for (const ArrayChange& row : Rows()) {
        open += Var("so_" + row.name, GetLocal(row.name));
        flush += Trace(CallMethod("so_" + row.name, "flush", {}));
    }
    const Lines flushed(Rows().size(), "true");
    const auto keepFlushed = [&](LegacySharedObjectHost*) {
        for (const ArrayChange& row : Rows())
            std::filesystem::copy_file(FileOf(row.name), FileOf(row.name) + ".flushed",
                                       std::filesystem::copy_options::overwrite_existing);
    };
    Lines twice = flushed;
    twice.insert(twice.end(), flushed.begin(), flushed.end());
    EXPECT_EQ(Play(open + MakeAll(dataOf) + flush + ChangeAll(dataOf) + flush, {}, keepFlushed), twice);
    for (const ArrayChange& row : Rows()) std::filesystem::rename(FileOf(row.name) + ".flushed", FileOf(row.name));
    EXPECT_EQ(Play(open + TraceAll(dataOf)), ExpectedAll()) << "flushed after the changes";

    for (const ArrayChange& row : Rows()) std::filesystem::remove(FileOf(row.name));
    EXPECT_EQ(Play(open + MakeAll(dataOf) + flush), flushed);
    EXPECT_EQ(Play(open + ChangeAll(dataOf)), Lines{});
    EXPECT_EQ(Play(open + TraceAll(dataOf)), ExpectedAll()) << "written when the player went";
}
