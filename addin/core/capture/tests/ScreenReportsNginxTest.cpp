// A screen camera instance publishes on nginx's RTMP module (free loopback port), its cursor and
// caret reports going out beside the frames, and a second connection of ours plays the stream:
// the frames arrive, and the end message of the closing video follows the last frame by the
// closing offset. (nginx passes no data messages but metadata on to players, so the reports'
// bytes are read back from the stream's own output in the unit tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/camera/CoreCamera.h"
#include "core/camera/testing/CameraTesting.h"
#include "core/camera/testing/ScriptedScreen.h"
#include "core/capture/CameraInstance.h"
#include "core/netconnection/TeleSocket.h"
#include "core/netconnection/testing/StreamTestPlayer.h"
#include "core/sharedobject/SolValue.h"
#include "core/video/NetStream.h"
#include "core/video/StreamController.h"
#include "core/video/TCMessage.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"

using namespace quenth::testpeers;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr int32_t kSorensonCodec = 2;
constexpr int32_t kClosingOffsetMs = 40;

class ScreenReportsOverNginx : public CameraTestHeap {
protected:
    void SetUp() override {
        CameraTestHeap::SetUp();
        NginxRtmpOptions options;
        options.applications = {RtmpApplication("live")};
        server = std::make_unique<NginxRtmpServer>(options);
        QUENTH_START_PEER(server->Start());
        for (StatusConnection* connection : {&publisherConnection, &viewerConnection}) {
            ASSERT_TRUE(connection->Connect(server->Url("live")));
        }
        ASSERT_TRUE(PumpUntil([&] { return publisherConnection.Connected() && viewerConnection.Connected(); }));
        publisherConnection.AddStream(&publisher);
        // What the script's connection marks on a stream made with it.
        publisher.hasConnection = true;
        viewerConnection.AddStream(&viewer);
        ASSERT_TRUE(PumpUntil(
            [&] { return publisherConnection.StreamReady(&publisher) && viewerConnection.StreamReady(&viewer); }));
    }
    void TearDown() override {
        camera.reset();
        screen.reset();
        viewer.StopFeeder();
        publisherConnection.RemoveStream(&publisher);
        viewerConnection.RemoveStream(&viewer);
        CameraTestHeap::TearDown();
    }
    // Both connections' pumps (the viewer's frame step stays out: what arrives waits in its
    // receive queue), and the camera's step while it exists; the bound turns a lost event into a
    // failure.
    template <typename Done>
    bool PumpUntil(Done done, std::chrono::seconds bound = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            publisherConnection.WaitForMessages(10);
            publisherConnection.Pump();
            viewerConnection.Pump();
            if (camera != nullptr) {
                screen->coreCamera()->OnFrame(0);
                camera->Process();
            }
        }
        return true;
    }
    static void Call(NetStream& stream, const char* name, StreamValues arguments = {}) {
        StreamCall call;
        call.values = {SolValue::Of(SolValue::kNull), SolValue::String(name), SolValue::Of(SolValue::kUndefined)};
        for (auto& argument : arguments) call.values.push_back(std::move(argument));
        stream.Call(&call);
    }
    // What the viewer's receive queue holds of one kind.
    std::vector<const TCMessage*> Received(int kind) {
        std::vector<const TCMessage*> out;
        for (const TCMessage* m = viewer.receiveQueue.Forward(kind).head; m; m = m->next) out.push_back(m);
        return out;
    }

    std::unique_ptr<NginxRtmpServer> server;
    StreamTestPlayer publisherPlayer;
    StreamTestPlayer viewerPlayer;
    StatusConnection publisherConnection{&publisherPlayer};
    StatusConnection viewerConnection{&viewerPlayer};
    NetStream publisher{&publisherConnection};
    NetStream viewer{&viewerConnection};
    std::unique_ptr<ScriptedScreen> screen;
    std::unique_ptr<CameraInstance> camera;
};

TEST_F(ScreenReportsOverNginx, AViewerGetsTheFramesAndTheEndOfTheVideo) {
    Call(publisher, "publish", {SolValue::String("screen")});
    ASSERT_TRUE(PumpUntil([&] { return publisherPlayer.Saw("NetStream.Publish.Start status"); }))
        << ::testing::PrintToString(publisherPlayer.statuses);
    viewer.SetBufferTime(100);
    Call(viewer, "play", {SolValue::String("screen")});
    ASSERT_TRUE(PumpUntil([&] { return viewerPlayer.Saw("NetStream.Play.Start status"); }))
        << ::testing::PrintToString(viewerPlayer.statuses);

    screen = std::make_unique<ScriptedScreen>(kWidth, kHeight);
    screen->cursor = CursorState{30, 40, 1, 0, 1};
    screen->hasCaret = true;
    AttachScriptedCore(screen.get());
    CoreCamera* core = screen->coreCamera();
    core->SetCodec("video");
    core->SetMode(kWidth, kHeight, true, 10);
    core->cursorDataMessage = "onCursor";
    core->cursorPeriod = 100;
    core->caretPeriod = 100;
    camera = std::make_unique<CameraInstance>(core, "screen", 0);
    publisher.AttachCamera(camera.get(), false, 0, true);
    ASSERT_TRUE(camera->IsLinkedTo(&publisher));
    ASSERT_TRUE(PumpUntil([&] {
        TMutexLocker hold(&viewer.receiveQueue.Lock());
        return Received(TCMessage::kKindVideo).size() >= 10;
    }));
    camera->CloseStreamVideo(&publisher, kClosingOffsetMs);
    ASSERT_TRUE(PumpUntil([&] { return !camera->IsLinkedTo(&publisher); }));
    EXPECT_EQ(publisher.cameraLink, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        TMutexLocker hold(&viewer.receiveQueue.Lock());
        const auto video = Received(TCMessage::kKindVideo);
        return !video.empty() && video.back()->Length() == 1;
    }));
    TMutexLocker hold(&viewer.receiveQueue.Lock());
    const auto video = Received(TCMessage::kKindVideo);
    ASSERT_GE(video.size(), 2u);
    const TCMessage* last = video[video.size() - 2];
    EXPECT_EQ(last->PayloadByte(0) & 0x0F, kSorensonCodec);
    EXPECT_GT(last->Length(), 1u);
    EXPECT_EQ(video.back()->PayloadByte(0), kSorensonCodec);
    EXPECT_EQ(video.back()->Timestamp(), last->Timestamp() + kClosingOffsetMs);
}

}  // namespace
