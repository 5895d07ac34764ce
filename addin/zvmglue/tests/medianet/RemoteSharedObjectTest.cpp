// Remote shared objects of scripts against a scripted server on the other end of the link: the use
// request and its success, a server's change, a handler call, a change request, the server's
// rejection of it with its own value, a status, a deletion, and the argument errors. The messages
// travel as bytes in both directions, read and written by the message codec.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/Security/SecurityContext.h"
#include "core/sharedobject/SharedObjectNames.h"
#include "core/sharedobject/SoMessage.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/RemoteSharedObjectGlue.h"
#include "zvmglue/medianet/SharedObjectGlue.h"

namespace {

using Lines = std::vector<std::string>;

// The server's side of one connection: what the client sent, and the events it answers with.
class ScriptedServer : public SharedObjectServerLink {
public:
    std::string Url() override { return "rtmp://localhost/app"; }
    uint32_t ObjectEncoding() override { return encoding; }
    double Now() override { return now; }
    void SendSharedObjectMessage(const std::vector<uint8_t>& body, uint8_t messageType) override {
        SoMessage message;
        EXPECT_EQ(messageType, Amf3() ? SoMessage::kAmf3MessageType : SoMessage::kAmf0MessageType);
        EXPECT_TRUE(ReadSoMessage(body.data(), body.size(), Amf3(), &message));
        received.push_back(message);
    }
    void Send(PlayerZvmCore* core, std::vector<SoEvent> events) {
        SoMessage message;
        message.name = "room";
        // The object's persistence, as the client gave it.
        message.flags = received.empty() ? 0 : received.back().flags;
        message.events = std::move(events);
        std::vector<uint8_t> body;
        ASSERT_TRUE(WriteSoMessage(message, Amf3(), &body));
        DeliverSharedObjectMessage(core, this, body.data(), body.size(),
                                   Amf3() ? SoMessage::kAmf3MessageType : SoMessage::kAmf0MessageType);
    }
    bool Amf3() const { return encoding >= 3; }

    uint32_t encoding = 0;
    double now = 0;
    std::vector<SoMessage> received;
};

SoEvent Event(uint8_t type, const std::string& name = {}, std::shared_ptr<SolValue> value = nullptr) {
    SoEvent event;
    event.type = type;
    event.name = name;
    event.value = std::move(value);
    return event;
}

std::vector<uint8_t> TypesOf(const SoMessage& message) {
    std::vector<uint8_t> types;
    for (const SoEvent& event : message.events) types.push_back(event.type);
    return types;
}

TEST(RemoteSharedObject, AScriptObjectSynchronisesWithAScriptedServer) {
    ScriptedServer server;
    SecurityContext context;
    context.url = "http://localhost/m.dwz";
    ScriptRunOptions options;
    options.collectBetween = false;
    options.before = [&](PlayerZvmCore* core) {
        core->SetContentSecurityContext(&context);
        SetServerLinkProvider(core, [&server](ZvmObject*) { return &server; });
    };
    options.after = [&](PlayerZvmCore* core) {
        // The use request and the client's own message went out at once.
        ASSERT_EQ(server.received.size(), 2u);
        EXPECT_EQ(TypesOf(server.received[0]), (std::vector<uint8_t>{SoEvent::kUse}));
        EXPECT_EQ(TypesOf(server.received[1]), (std::vector<uint8_t>{SoEvent::kSendMessage}));
        server.Send(core, {Event(SoEvent::kUseSuccess), Event(SoEvent::kChange, "greeting", SolValue::String("hi"))});
        SoEvent echo = Event(SoEvent::kSendMessage);
        echo.arguments = server.received[1].events[0].arguments;
        SoEvent reserved = Event(SoEvent::kSendMessage);
        reserved.arguments = {SolValue::String("onStatus"), SolValue::String("x")};
        server.Send(core, {echo, reserved});
        // The changed name leaves at the object's next due tick.
        server.now += 1000;
        SharedObjectBinding::Idle(core);
        ASSERT_EQ(server.received.size(), 3u);
        ASSERT_EQ(TypesOf(server.received[2]), (std::vector<uint8_t>{SoEvent::kChangeRequest}));
        EXPECT_EQ(server.received[2].events[0].name, "score");
        EXPECT_EQ(server.received[2].events[0].value->number, 5);
        // Another client's value wins.
        server.Send(core, {Event(SoEvent::kChange, "score", SolValue::Number(7))});
        SoEvent status = Event(SoEvent::kStatus);
        status.code = "SharedObject.Custom";
        status.level = "status";
        server.Send(core, {status, Event(SoEvent::kRemove, "greeting")});
        server.now += 1000;
        SharedObjectBinding::Idle(core);
        EXPECT_EQ(server.received.size(), 3u);
    };
    ScriptRun run =
        RunPrograms({"import zorvel.net.SharedObject;\n"
                     "import zorvel.net.NetConnection;\n"
                     "import zorvel.events.SyncEvent;\n"
                     "import zorvel.events.NetStatusEvent;\n"
                     "var nc: NetConnection = new NetConnection();\n"
                     "var so: SharedObject = SharedObject.getRemote('room', 'rtmp://localhost/app', false);\n"
                     "trace(so == SharedObject.getRemote('room', 'rtmp://localhost/app', false), so.objectEncoding);\n"
                     "so.client = {hello: function(who: String): void { trace('hello', who); },\n"
                     "             onStatus: function(x: *): void { trace('called onStatus'); }};\n"
                     "so.addEventListener('sync', function(e: SyncEvent): void {\n"
                     "  var parts: Array = [];\n"
                     "  for (var i: int = 0; i < e.changeList.length; i++) {\n"
                     "    var c: Object = e.changeList[i];\n"
                     "    parts.push(c.code + ':' + c.name + (c.oldValue !== undefined ? '=' + c.oldValue : ''));\n"
                     "  }\n"
                     "  trace('sync', parts.join(' '), so.data.greeting, so.data.score);\n"
                     "});\n"
                     "so.addEventListener('netStatus', function(e: NetStatusEvent): void {\n"
                     "  trace('status', e.info.code, e.info.level);\n"
                     "});\n"
                     "so.connect(nc);\n"
                     "so.setProperty('score', 5);\n"
                     "so.send('hello', 'everyone');\n"
                     "try { so.objectEncoding = 0; } catch (e: Error) { trace('encoding', e.errorID); }\n"
                     "try { SharedObject.getRemote('room', 'rtmp://localhost/app', 3); } catch (e: Error) {\n"
                     "  trace('persistence', e.errorID);\n"
                     "}\n"
                     "try { SharedObject.getRemote('room', 'http://localhost/app'); } catch (e: Error) {\n"
                     "  trace('uri', e.errorID);\n"
                     "}\n"},
                    options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true 3", "encoding 1074", "persistence 2005", "uri 2134", "sync change:greeting hi 5",
                                "hello everyone", "sync reject:score=5 hi 7", "status SharedObject.Custom status",
                                "sync delete:greeting undefined 7"}));
}

TEST(RemoteSharedObject, ConnectWithoutAConnectedServerIsRefused) {
    SecurityContext context;
    context.url = "http://localhost/m.dwz";
    ScriptRunOptions options;
    options.before = [&](PlayerZvmCore* core) { core->SetContentSecurityContext(&context); };
    ScriptRun run =
        RunPrograms({"import zorvel.net.SharedObject;\n"
                     "import zorvel.net.NetConnection;\n"
                     "import zorvel.events.NetStatusEvent;\n"
                     "var so: SharedObject = SharedObject.getRemote('room', 'rtmp://localhost/app', true);\n"
                     "so.addEventListener('netStatus', function(e: NetStatusEvent): void { trace(e.info.code); });\n"
                     "trace(SharedObject.getRemote('room', 'rtmp://localhost/app', '/') == so);\n"
                     "try { so.connect(new NetConnection()); } catch (e: Error) { trace(e.errorID); }\n"
                     "try { so.flush(); } catch (e: Error) { trace(e.errorID); }\n"},
                    options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"SharedObject.BadPersistence", "true", "2139", "2130"}));
}

// Also for an object of an AMF3 connection, whose copy keeps the AMF3 values.
// A private root for shared objects' files, and the context of the content that keeps them.
struct CopyFolder {
    explicit CopyFolder(const char* name) : folder(name) {
        ok = ComputeSharedObjectRoots(&fileSystem, &roots);
        context.url = "http://localhost/m.dwz";
    }
    ~CopyFolder() { OSXFileSystem::SetRootForTesting(""); }
    CopyFolder(const CopyFolder&) = delete;
    CopyFolder& operator=(const CopyFolder&) = delete;
    quenth::testpeers::TempDirectory folder;
    // The root is the folder's before the file system is made.
    bool rooted = (OSXFileSystem::SetRootForTesting(folder.Path().string()), true);
    OSXFileSystem fileSystem;
    SharedObjectRoots roots;
    SecurityContext context;
    bool ok = false;
};

// A run whose content has the context, whose shared objects keep their copies under the roots,
// and whose remote objects reach the server.
ScriptRunOptions CopyRunOptions(SecurityContext& context, const SharedObjectRoots& roots, OSXFileSystem& fileSystem,
                                ScriptedServer& server) {
    ScriptRunOptions options;
    options.collectBetween = false;
    options.before = [&context, roots, &fileSystem, &server](PlayerZvmCore* core) {
        core->SetContentSecurityContext(&context);
        SharedObjectHostConfig config;
        config.roots = roots;
        config.fileSystem = &fileSystem;
        SharedObjectBinding::Configure(core, config);
        SetServerLinkProvider(core, [&server](ZvmObject*) { return &server; });
    };
    return options;
}

// close writes the local copy first: what the object held reaches the next player without a flush.
TEST(RemoteSharedObject, CloseWritesTheLocalCopy) {
    CopyFolder copies("remoteclose");
    ASSERT_TRUE(copies.ok);
    SharedObjectRoots& roots = copies.roots;
    OSXFileSystem& fileSystem = copies.fileSystem;
    SecurityContext& context = copies.context;
    auto run = [&](const char* program) {
        ScriptedServer server;
        ScriptRunOptions options = CopyRunOptions(context, roots, fileSystem, server);
        options.after = [&](PlayerZvmCore* core) {
            server.Send(core, {Event(SoEvent::kUseSuccess)});
            SharedObjectBinding::Idle(core);
            // Written by close itself, before the player goes.
            bool written = false;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(roots.sharedObjectRoot))
                written |= entry.path().filename() == "desk.sor";
            EXPECT_TRUE(written);
        };
        return RunPrograms({program}, options);
    };
    const char* open = "import zorvel.net.SharedObject;\n"
                       "import zorvel.net.NetConnection;\n"
                       "var so: SharedObject = SharedObject.getRemote('desk', 'rtmp://localhost/app', '/');\n"
                       "trace('held', so.data.n);\n"
                       "so.connect(new NetConnection());\n"
                       "so.setProperty('n', 5);\n"
                       "so.close();\n";
    ScriptRun first = run(open);
    ASSERT_TRUE(first.booted);
    EXPECT_EQ(first.uncaught, 0);
    ScriptRun second = run(open);
    ASSERT_TRUE(second.booted);
    EXPECT_EQ(first.lines, (Lines{"held undefined"}));
    EXPECT_EQ(second.lines, (Lines{"held 5"}));
}

TEST(RemoteSharedObject, ALocalCopyKeepsTheDataAndItsStatesForTheNextPlayer) {
    for (const uint32_t encoding : {0u, 3u}) {
        SCOPED_TRACE(encoding);
        CopyFolder copies("remotecopy");
        ASSERT_TRUE(copies.ok);
        SharedObjectRoots& roots = copies.roots;
        OSXFileSystem& fileSystem = copies.fileSystem;
        SecurityContext& context = copies.context;
        const char* program = "import zorvel.net.SharedObject;\n"
                              "import zorvel.net.NetConnection;\n"
                              "import zorvel.events.SyncEvent;\n"
                              "var so: SharedObject = SharedObject.getRemote('room', 'rtmp://localhost/app', '/');\n"
                              "trace('loaded', so.data.greeting, so.data.pending);\n"
                              "so.addEventListener('sync', function(e: SyncEvent): void {\n"
                              "  trace('sync', so.data.greeting, so.flush());\n"
                              "});\n"
                              "so.connect(new NetConnection());\n"
                              "if (so.data.pending === undefined) so.setProperty('pending', 1);\n";
        auto run = [&](const std::function<void(PlayerZvmCore*, ScriptedServer&)>& serve) {
            ScriptedServer server;
            server.encoding = encoding;
            ScriptRunOptions options = CopyRunOptions(context, roots, fileSystem, server);
            options.after = [&](PlayerZvmCore* core) { serve(core, server); };
            return RunPrograms({program}, options);
        };
        auto greeting = SolValue::String("hi");
        if (encoding == 3) {
            greeting = SolValue::Of(SolValue::kAmf3);
            greeting->text = "\x06\x05hi";
        }
        ScriptRun first = run([&](PlayerZvmCore* core, ScriptedServer& server) {
            server.Send(core, {Event(SoEvent::kUseSuccess), Event(SoEvent::kChange, "greeting", greeting)});
        });
        ASSERT_TRUE(first.booted);
        EXPECT_EQ(first.uncaught, 0);
        EXPECT_EQ(first.lines, (Lines{"loaded undefined undefined", "sync hi flushed"}));
        std::string file;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(roots.sharedObjectRoot))
            if (entry.path().filename() == "room.sor") file = entry.path().string();
        ASSERT_FALSE(file.empty());
        // The independent reader knows AMF0 sections without AMF3 values.
        if (encoding == 0) {
            const auto read = quenth::testpeers::RunProgram({"/usr/bin/python3", QUENTH_SOL_AMF3_READER, file},
                                                            std::chrono::seconds(30));
            ASSERT_EQ(read.exit_code, 0) << read.Describe();
            // The server's value is in step; the name changed here and never sent is still to be sent.
            EXPECT_NE(read.output.find("[[\"greeting\", \"hi\", 0], [\"pending\", 1.0, 1]]"), std::string::npos)
                << read.output;
        }

        ScriptRun second = run([](PlayerZvmCore* core, ScriptedServer& server) {
            server.Send(core, {Event(SoEvent::kUseSuccess)});
            server.now += 1000;
            SharedObjectBinding::Idle(core);
            ASSERT_EQ(server.received.size(), 2u);
            ASSERT_EQ(TypesOf(server.received[1]), (std::vector<uint8_t>{SoEvent::kChangeRequest}));
            EXPECT_EQ(server.received[1].events[0].name, "pending");
        });
        ASSERT_TRUE(second.booted);
        EXPECT_EQ(second.lines, (Lines{"loaded hi 1", "sync hi flushed"}));
    }
}

}  // namespace
