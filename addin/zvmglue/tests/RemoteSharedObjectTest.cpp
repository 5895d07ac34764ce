// Remote shared objects of scripts against a scripted server on the other end of the link: the use
// request and its success, a server's change, a handler call, a change request, the server's
// rejection of it with its own value, a status, a deletion, and the argument errors. The messages
// travel as bytes in both directions, read and written by the message codec.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/SecurityContext.h"
#include "core/sharedobject/SoMessage.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglue/RemoteSharedObjectGlue.h"
#include "zvmglue/SharedObjectGlue.h"

namespace {

using Lines = std::vector<std::string>;

// The server's side of one connection: what the client sent, and the events it answers with.
class ScriptedServer : public SharedObjectServerLink {
public:
    std::string Url() override { return "rtmp://localhost/app"; }
    uint32_t ObjectEncoding() override { return 0; }
    double Now() override { return now; }
    void SendSharedObjectMessage(const std::vector<uint8_t>& body, uint8_t messageType) override {
        SoMessage message;
        EXPECT_EQ(messageType, SoMessage::kAmf0MessageType);
        EXPECT_TRUE(ReadSoMessage(body.data(), body.size(), false, &message));
        received.push_back(message);
    }
    void Send(PlayerZvmCore* core, std::vector<SoEvent> events) {
        SoMessage message;
        message.name = "room";
        message.events = std::move(events);
        std::vector<uint8_t> body;
        ASSERT_TRUE(WriteSoMessage(message, false, &body));
        DeliverSharedObjectMessage(core, this, body.data(), body.size(), SoMessage::kAmf0MessageType);
    }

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
                     "var so: SharedObject = SharedObject.getRemote('room', 'rtmp://localhost/app', '/');\n"
                     "so.addEventListener('netStatus', function(e: NetStatusEvent): void { trace(e.info.code); });\n"
                     "trace(SharedObject.getRemote('room', 'rtmp://localhost/app', true) == so);\n"
                     "try { so.connect(new NetConnection()); } catch (e: Error) { trace(e.errorID); }\n"
                     "try { so.flush(); } catch (e: Error) { trace(e.errorID); }\n"},
                    options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"SharedObject.BadPersistence", "true", "2139", "2130"}));
}

}  // namespace
