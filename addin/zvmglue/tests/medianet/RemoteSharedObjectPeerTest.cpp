// Remote shared objects of scripts over real RTMP connections to a server that keeps shared
// objects (a Python peer on a free loopback port; nginx's RTMP module takes shared-object messages
// but answers none). Two connections of one movie use one object: the server's state on use, a
// change and a deletion reaching the other user, a send message heard by both, the release.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/sharedobject/testing/RtmpSharedObjectPeer.h"
#include "testpeers/peerstatus.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"
#include "zvmglue/medianet/SharedObjectGlue.h"

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

std::string Program(const std::string& urlA, const std::string& urlB) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.SharedObject;\n"
           "import zorvel.events.SyncEvent;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "var keep: Array = [];\n"
           "var a: SharedObject = SharedObject.getRemote('room', '" +
           urlA +
           "', false);\n"
           "var b: SharedObject = SharedObject.getRemote('room', '" +
           urlB +
           "', false);\n"
           "function join(so: SharedObject, url: String): void {\n"
           "  var nc: NetConnection = new NetConnection();\n"
           "  keep.push(nc);\n"
           "  nc.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') { trace('nc', e.info.code); return; }\n"
           "    trace(url == '" +
           urlA +
           "' ? 'a' : 'b', 'connected');\n"
           "    so.connect(nc);\n"
           "  });\n"
           "  nc.connect(url);\n"
           "}\n"
           "function describe(label: String, so: SharedObject, e: SyncEvent): String {\n"
           "  var parts: Array = [];\n"
           "  for (var i: int = 0; i < e.changeList.length; i++) {\n"
           "    var c: Object = e.changeList[i];\n"
           "    parts.push(c.code + (c.name !== undefined ? ':' + c.name : '') +\n"
           "               (c.oldValue !== undefined ? '=' + c.oldValue : ''));\n"
           "  }\n"
           "  var said: String = parts.join(' ');\n"
           "  trace(label, 'sync', said, so.data.topic, so.data.count);\n"
           "  return said;\n"
           "}\n"
           "a.client = {greet: function(who: String): void { trace('a greet', who); }};\n"
           "b.client = {greet: function(who: String): void { trace('b greet', who); b.setProperty('topic', null); "
           "},\n"
           "            onStatus: function(x: *): void { trace('b onStatus called'); }};\n"
           "a.addEventListener('sync', function(e: SyncEvent): void {\n"
           "  var said: String = describe('a', a, e);\n"
           "  if (said == 'clear') a.setProperty('topic', 'hello');\n"
           "  else if (said == 'success:topic') join(b, '" +
           urlB +
           "');\n"
           "  else if (said == 'delete:topic') a.setProperty('count', 2);\n"
           "});\n"
           "b.addEventListener('sync', function(e: SyncEvent): void {\n"
           "  var said: String = describe('b', b, e);\n"
           "  if (said == 'clear change:topic') { b.send('onStatus', 'x'); b.send('greet', 'b'); }\n"
           "  else if (said == 'change:count') { b.close(); trace('b closed'); }\n"
           "});\n"
           "join(a, '" +
           urlA + "');\n";
}

Lines Of(const Lines& lines, char client) {
    Lines picked;
    for (const std::string& line : lines)
        if (!line.empty() && line[0] == client) picked.push_back(line);
    return picked;
}

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(RemoteSharedObjectPeer, TwoConnectionsKeepOneServerObjectInStep) {
    RtmpSharedObjectPeer peer;
    QUENTH_START_PEER(peer.Start());
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!Has(CurrentLines(), "b closed") || !Has(peer.Events(), "2 release room")) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << ::testing::PrintToString(CurrentLines()) << peer.CollectLogs();
            const uint64_t seen = StreamActivityCount();
            DeliverStreamNotices(core);
            SharedObjectBinding::Idle(core);
            WaitForStreamActivityAfter(seen, 10);
        }
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({Program(peer.Url("127.0.0.1"), peer.Url("localhost"))}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // Each user's own story is in order; the two interleave as the server's answers arrive.
    EXPECT_EQ(Of(run.lines, 'a'),
              (Lines{"a connected", "a sync clear undefined undefined", "a sync success:topic hello undefined",
                     "a greet b", "a sync delete:topic undefined undefined", "a sync success:count undefined 2"}))
        << ::testing::PrintToString(run.lines);
    EXPECT_EQ(Of(run.lines, 'b'),
              (Lines{"b connected", "b sync clear change:topic hello undefined", "b greet b",
                     "b sync success:topic null undefined", "b sync change:count null 2", "b closed"}))
        << ::testing::PrintToString(run.lines);
    // The server heard each request once, the deletion as a remove request, the object's own
    // method name sent on as any message (the client calls nothing for it).
    EXPECT_EQ(peer.Events(), (Lines{"1 use room", "1 change room topic", "2 use room", "2 send room", "2 send room",
                                    "2 remove room topic", "1 change room count", "2 release room"}));
}

// The connection goes while a change waits for its confirmation; the object connects again over a
// new connection and takes the server's state, the unconfirmed change included, from its use.
TEST(RemoteSharedObjectPeer, AnObjectWhoseConnectionWentConnectsAgainOverANewOne) {
    RtmpSharedObjectPeer peer;
    QUENTH_START_PEER(peer.Start());
    const std::string url = peer.Url("127.0.0.1");
    const std::string program =
        "import zorvel.net.NetConnection;\n"
        "import zorvel.net.SharedObject;\n"
        "import zorvel.events.SyncEvent;\n"
        "import zorvel.events.NetStatusEvent;\n"
        "var keep: Array = [];\n"
        "var turns: int = 0;\n"
        "var so: SharedObject = SharedObject.getRemote('board', '" +
        url +
        "', false);\n"
        "function join(): void {\n"
        "  var nc: NetConnection = new NetConnection();\n"
        "  keep.push(nc);\n"
        "  nc.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
        "    trace('connected', keep.length);\n"
        "    so.connect(nc);\n"
        "  });\n"
        "  nc.connect('" +
        url +
        "');\n"
        "}\n"
        "so.client = {held: function(slot: String): void {\n"
        "  trace('held', slot, ++turns);\n"
        "  keep[0].close();\n"
        "  trace('closed', keep[0].connected);\n"
        "  join();\n"
        "}};\n"
        "so.addEventListener('sync', function(e: SyncEvent): void {\n"
        "  var parts: Array = [];\n"
        "  for (var i: int = 0; i < e.changeList.length; i++)\n"
        "    parts.push(e.changeList[i].code + (e.changeList[i].name ? ':' + e.changeList[i].name : ''));\n"
        "  trace('sync', parts.join(' '), so.data.heldCount);\n"
        "  if (turns == 0) so.setProperty('heldCount', 1);\n"
        "  else trace('done');\n"
        "});\n"
        "join();\n";
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!Has(CurrentLines(), "done")) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << ::testing::PrintToString(CurrentLines()) << peer.CollectLogs();
            const uint64_t seen = StreamActivityCount();
            DeliverStreamNotices(core);
            SharedObjectBinding::Idle(core);
            WaitForStreamActivityAfter(seen, 10);
        }
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({program}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"connected 1", "sync clear undefined", "held heldCount 1", "closed false",
                                "connected 2", "sync clear change:heldCount 1", "done"}))
        << ::testing::PrintToString(run.lines);
    // The old connection's loss sent nothing: the change went once, the server's use answered it.
    EXPECT_EQ(peer.Events(), (Lines{"1 use board", "1 change board heldCount", "2 use board"}));
}

// A connection of object encoding 3 whose server agreed writes its objects' messages as type 16 with
// AMF3 values, which the server's independent AMF3 reader decodes (integers stay integers); one of
// encoding 0 writes AMF0 ones. Either way the other user gets the value, and a send message's
// object argument, as they were made.
TEST(RemoteSharedObjectPeer, ValuesTravelInTheEncodingTheConnectionAgreedOn) {
    struct Row {
        int encoding;
        std::string value;
    };
    const Row rows[] = {
        {3, "1 shapes shape amf3 {\"inner\": {\"n\": -3}, \"list\": [1, 2.5, \"x\"], \"when\": null}"},
        {0, "1 shapes shape amf0 {\"inner\": {\"n\": -3.0}, \"list\": [1.0, 2.5, \"x\"], \"when\": null}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.encoding);
        RtmpSharedObjectPeer peer;
        peer.SetAmf3Reader(QUENTH_AMF3_READER_DIR);
        QUENTH_START_PEER(peer.Start());
        const std::string urlA = peer.Url("127.0.0.1");
        const std::string urlB = peer.Url("localhost");
        const std::string program =
            "import zorvel.net.NetConnection;\n"
            "import zorvel.net.SharedObject;\n"
            "import zorvel.events.SyncEvent;\n"
            "import zorvel.events.NetStatusEvent;\n"
            "var keep: Array = [];\n"
            "var greets: int = 0;\n"
            "function greeted(label: String, o: Object): void {\n"
            "  trace(label, 'greet', o.who, o.times[1]);\n"
            "  if (++greets == 2) trace('done');\n"
            "}\n"
            "var a: SharedObject = SharedObject.getRemote('shapes', '" +
            urlA +
            "', false);\n"
            "var b: SharedObject = SharedObject.getRemote('shapes', '" +
            urlB +
            "', false);\n"
            "function join(so: SharedObject, url: String): void {\n"
            "  var nc: NetConnection = new NetConnection();\n"
            "  nc.objectEncoding = " +
            std::to_string(row.encoding) +
            ";\n"
            "  keep.push(nc);\n"
            "  nc.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
            "    if (e.info.code != 'NetConnection.Connect.Success') { trace('nc', e.info.code); return; }\n"
            "    so.connect(nc);\n"
            "  });\n"
            "  nc.connect(url);\n"
            "}\n"
            "a.addEventListener('sync', function(e: SyncEvent): void {\n"
            "  var code: String = e.changeList[0].code;\n"
            "  if (code == 'clear') {\n"
            "    trace('a encoding', a.objectEncoding);\n"
            "    a.setProperty('shape', {list: [1, 2.5, 'x'], inner: {n: -3}, when: null});\n"
            "  } else if (code == 'success') join(b, '" +
            urlB +
            "');\n"
            "});\n"
            "a.client = {greet: function(o: Object): void { greeted('a', o); }};\n"
            "b.client = {greet: function(o: Object): void { greeted('b', o); }};\n"
            "b.addEventListener('sync', function(e: SyncEvent): void {\n"
            "  var s: Object = b.data.shape;\n"
            "  if (s == null) return;\n"
            "  trace('b shape', s.list.length, s.list[0], s.list[1], s.list[2], s.inner.n, s.when);\n"
            "  b.send('greet', {who: 'b', times: [3, 4]});\n"
            "});\n"
            "join(a, '" +
            urlA + "');\n";
        ScriptRunOptions options;
        options.remote = true;
        options.collectBetween = false;
        options.after = [&](PlayerZvmCore* core) {
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (!Has(CurrentLines(), "done")) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                    << ::testing::PrintToString(CurrentLines()) << peer.CollectLogs();
                const uint64_t seen = StreamActivityCount();
                DeliverStreamNotices(core);
                SharedObjectBinding::Idle(core);
                WaitForStreamActivityAfter(seen, 10);
            }
            CloseStreamConnections(core);
        };
        ScriptRun run = RunPrograms({program}, options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.uncaught, 0);
        // Both users hear the message, in the order the server's answers arrive.
        Lines lines = run.lines;
        ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
        std::sort(lines.begin() + 2, lines.begin() + 4);
        EXPECT_EQ(lines, (Lines{"a encoding " + std::to_string(row.encoding), "b shape 3 1 2.5 x -3 null",
                                "a greet b 4", "b greet b 4", "done"}))
            << ::testing::PrintToString(run.lines);
        EXPECT_EQ(peer.Values(), Lines{row.value});
        EXPECT_EQ(peer.Events(), (Lines{"1 use shapes", "1 change shapes shape", "2 use shapes", "2 send shapes"}));
    }
}
