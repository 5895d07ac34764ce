// The meeting-connection extension driven by real page scripts in the engine layer's in-process
// engine: argument checks and plain results, JSON events and video frames posted back to the
// page's thread.
#include "MeetingConnPage.h"

#include <thread>

TEST_F(MeetingConnJsExtHandlerTest, WrongCallsAreRefusedAndPlainFunctionsAnswer) {
  host.cpu = 1234;
  host.memory = 512;
  open(R"(
    function show(v) { return typeof v === 'object' ? JSON.stringify(v) : String(v); }
    var calls = [
      ['commandWithout', function() { return mc.handleCommand(); }],
      ['commandText', function() { return mc.handleCommand('connect'); }],
      ['hasBefore', function() { return mc.hasConnection(); }],
      ['typeBefore', function() { return mc.connectionType(); }],
      ['types', function() { return mc.supportedTypes(); }],
      ['setTypeUpper', function() { return mc.setType('RTMP'); }],
      ['setTypeEmpty', function() { return mc.setType(''); }],
      ['setTypeNumber', function() { return mc.setType(5); }],
      ['volumeWithout', function() { return mc.setVolume(); }],
      ['volumeNoConnection', function() { return mc.setVolume(50, 's'); }],
      ['audioNoConnection', function() { return mc.sendAudioData('s', 'AAAA'); }],
      ['audioOneArgument', function() { return mc.sendAudioData('s'); }],
      ['levelsNoConnection', function() { return mc.getAudioActivityLevels(); }],
      ['countsNoConnection', function() { return mc.getBufferredAvCounts(); }],
      ['dataHandlerNumber', function() { return mc.setDataHandler(1); }],
      ['dataHandlerWithout', function() { return mc.setDataHandler(); }],
      ['imageHandler', function() { return mc.setImageHandler(function() {}); }],
      ['statistics', function() { return mc.getConnectionStatistics(); }],
      ['destroyWithout', function() { return mc.destroyConnection(); }],
      ['websocket', function() { return mc.setType('websocket'); }],
      ['commandWebsocket', function() { return mc.handleCommand({type: 'NCFunc', method: 'close'}); }],
      ['hasWebsocket', function() { return mc.hasConnection(); }],
      ['rtmp', function() { return mc.setType('rtmp'); }],
      ['commandUnknownType', function() { return mc.handleCommand({type: 'XXFunc'}); }],
      ['hasRtmp', function() { return mc.hasConnection(); }],
      ['typeRtmp', function() { return mc.connectionType(); }],
      ['levelsNoStreams', function() { return mc.getAudioActivityLevels(); }],
      ['audioNotBase64', function() { return mc.sendAudioData('s', '!!'); }],
      ['audioNoStream', function() { return mc.sendAudioData('s', 'AAAA'); }],
      ['volumeAllStreams', function() { return mc.setVolume(250, ''); }],
      ['startMonitoring', function() { return mc.startProcessMonitoring(); }],
      ['stopMonitoring', function() { return mc.stopProcessMonitoring(); }],
      ['destroy', function() { return mc.destroyConnection(); }],
      ['hasAfter', function() { return mc.hasConnection(); }]
    ];
    calls.forEach(function(c) { probe.report(c[0] + '=' + show(c[1]())); });
  )");
  const std::vector<std::string> expected = {
      "commandWithout=false",
      "commandText=false",
      "hasBefore=false",
      "typeBefore=",
      "types=[\"rtmp\",\"websocket\"]",
      "setTypeUpper=false",
      "setTypeEmpty=false",
      "setTypeNumber=false",
      "volumeWithout=false",
      "volumeNoConnection=false",
      "audioNoConnection=false",
      "audioOneArgument=false",
      "levelsNoConnection=undefined",
      "countsNoConnection=undefined",
      "dataHandlerNumber=false",
      "dataHandlerWithout=false",
      "imageHandler=true",
      "statistics=[{ \"cpuUsage\": 12.34, \"memoryUsage\": 512}]",
      "destroyWithout=true",
      "websocket=true",
      // No handler exists for a websocket connection.
      "commandWebsocket=false",
      "hasWebsocket=false",
      "rtmp=true",
      "commandUnknownType=false",
      "hasRtmp=true",
      "typeRtmp=rtmp",
      "levelsNoStreams={}",
      "audioNotBase64=false",
      "audioNoStream=false",
      "volumeAllStreams=true",
      "startMonitoring=true",
      "stopMonitoring=true",
      "destroy=true",
      "hasAfter=false",
  };
  EXPECT_EQ(probe->reports(), expected);
  EXPECT_EQ(host.stopLocalMediaCalls.load(), 2);
  EXPECT_EQ(host.resets.load(), 1);
  std::vector<std::string> messages;
  for (const auto& m : engine->SentMessages()) messages.push_back(m.name);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "startProcessMonitoring"), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), "stopProcessMonitoring"), messages.end());
}

TEST_F(MeetingConnJsExtHandlerTest, EventsReachTheHandlerRegisteredWhenTheyRun) {
  open(R"(
    var first = function(e) { probe.report('first:' + e.type + ':' + e.status.code); };
    var second = function(e) { probe.report('second:' + e.type + ':' + e.status.code); };
  )");
  auto event = [](const std::string& code) {
    Json::Value value;
    value["type"] = "NCSink";
    value["status"]["code"] = code;
    return value;
  };
  bool accepted = true;
  onOtherThread([&] { accepted = handler->dispatchJson(event("early")); });
  EXPECT_FALSE(accepted) << "no data handler yet";

  auto callPage = [&](const std::string& function, const std::string& argument) {
    engine->RunOnRenderer([&] {
      auto context = engine->RendererBrowser(id)->GetMainFrame()->GetV8Context();
      ASSERT_TRUE(context->Enter());
      CefRefPtr<CefV8Value> retval;
      CefString exception;
      handler->Execute(function, nullptr, {context->GetGlobal()->GetValue(argument)}, retval, exception);
      context->Exit();
    });
  };
  callPage("setDataHandler", "first");
  onOtherThread([&] { accepted = handler->dispatchJson(event("one")); });
  EXPECT_TRUE(accepted);
  engine->RunUntilIdle();
  // Posted before the page replaced its handler, run after: the new one hears it.
  engine->RunOnRenderer([&] {
    handler->dispatchJson(event("two"));
    auto context = engine->RendererBrowser(id)->GetMainFrame()->GetV8Context();
    ASSERT_TRUE(context->Enter());
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    handler->Execute("setDataHandler", nullptr, {context->GetGlobal()->GetValue("second")}, retval, exception);
    context->Exit();
  });
  engine->RunUntilIdle();
  EXPECT_EQ(probe->reports(), (std::vector<std::string>{"first:NCSink:one", "second:NCSink:two"}));

  // After a navigation the old document's handler is gone: the event is dropped.
  reload("");
  onOtherThread([&] { handler->dispatchJson(event("three")); });
  engine->RunUntilIdle();
  EXPECT_EQ(probe->reports().size(), 2u);
}

TEST_F(MeetingConnJsExtHandlerTest, OneFramePerStreamWaitsAndTheRestAreDropped) {
  open(R"(
    mc.setImageHandler(function(frames) {
      probe.report(frames.map(function(f) {
        var b = new Uint8Array(f.buffer);
        f.cx = 99;
        return f.streamId + ':' + f.cx + 'x' + f.cy + ':' + Array.prototype.join.call(b, ',');
      }).join(' ') || 'empty');
    });
  )");
  std::vector<bool> queued;
  onOtherThread([&] {
    queued.push_back(handler->dispatchVideoImage("a", CSize(2, 1), pixels({1, 2, 3, 4, 5, 6, 7, 8})));
    queued.push_back(handler->dispatchVideoImage("a", CSize(2, 1), pixels({9, 9, 9, 9, 9, 9, 9, 9})));
    queued.push_back(handler->dispatchVideoImage("b", CSize(1, 1), pixels({10, 11, 12, 13})));
  });
  EXPECT_EQ(queued, (std::vector<bool>{true, false, true}));
  engine->RunUntilIdle();
  // One delivery carries the waiting frame of each stream, in queue order; its members are
  // read-only.
  EXPECT_EQ(probe->reports(), (std::vector<std::string>{"a:2x1:1,2,3,4,5,6,7,8 b:1x1:10,11,12,13"}));
  EXPECT_EQ(handler->mediaCounts().framesDelivered, 2u);
  onOtherThread([&] { queued.push_back(handler->dispatchVideoImage("a", CSize(1, 1), pixels({0, 0, 0, 255}))); });
  EXPECT_TRUE(queued.back()) << "delivered frames free their streams";
  engine->RunUntilIdle();
  EXPECT_EQ(probe->reports().size(), 2u);
}

TEST_F(MeetingConnJsExtHandlerTest, AFrameWhoseDeliveryCannotBePostedDoesNotStopItsStream) {
  const std::string script = "mc.setImageHandler(function(frames) { probe.report('frames ' + frames.length); });";
  open(script);
  engine.reset();
  // The page's thread is gone and its task refused: the stream is not left waiting for it.
  bool queued = true;
  onOtherThread([&] { queued = handler->dispatchVideoImage("a", CSize(1, 1), TVideoFramePixels()); });
  EXPECT_FALSE(queued);
  open(script);
  onOtherThread([&] {
    EXPECT_TRUE(handler->dispatchVideoImage("a", CSize(1, 1), TVideoFramePixels()));
    EXPECT_TRUE(handler->dispatchVideoImage("b", CSize(1, 1), TVideoFramePixels()));
  });
  engine->RunUntilIdle();
  EXPECT_TRUE(reported("frames 2"));
}

