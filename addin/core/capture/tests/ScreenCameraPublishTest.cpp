// The screen camera on a private X server published by a camera instance in the screen codec to
// a local recording: ffprobe names the codec, ffmpeg decodes a picture for each paint, and the
// last is the display as XGetImage reads it, exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/CoreCamera.h"
#include "core/camera/testing/CameraTesting.h"
#include "core/capture/CameraInstance.h"
#include "core/capture/ScreenVideoCompressor.h"
#include "core/filestream/PlatformFileHandles.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/StreamController.h"
#include "core/video/TCMessage.h"
#include "desktop/X11Desktop.h"
#include "desktop/testing/XvfbServer.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

// After GoogleTest: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kPictures = 4;

// Counts the frames the core takes.
class FrameCounter final : public CoreCameraClient {
public:
    void WakePlayer() override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_frames;
        }
        m_woken.notify_all();
    }
    int64_t frames() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_frames;
    }
    // Bounded so that a camera that stops delivering fails the test instead of hanging it.
    bool WaitFor(int64_t count) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_woken.wait_for(hold, std::chrono::seconds(60), [&] { return m_frames >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_woken;
    int64_t m_frames = 0;
};

class FileHost final : public NetStreamHost {
public:
    uint32_t StreamClock() override { return now; }
    bool DeliverStatus(NetStream*, const char*, const char*, const char*, const char*, bool, bool*) override {
        return false;
    }
    void PostMessage(NetStream*, int32_t, TCMessage* message, bool) override {
        ++posted;
        DeleteMessage(message);
    }
    bool ConnectedToNull() override { return true; }
    bool FileReferenceUrl(NetStream*, const StreamValue& value, std::string* url) override {
        if (!value || value->marker != SolValue::kString) return false;
        *url = value->text;
        return true;
    }
    PlatformFileAccess* FileAccess() override { return PosixPlatformFileAccess(); }
    uint32_t now = 1000;
    int posted = 0;
};

class ScreenPublish : public CameraTestHeap {
protected:
    void SetUp() override {
        CameraTestHeap::SetUp();
        std::string error;
        ASSERT_TRUE(m_server.start(error)) << error;
        m_x = XOpenDisplay(m_server.displayName().c_str());
        ASSERT_NE(m_x, nullptr);
        auto desktop = desktop::CX11Desktop::open(m_server.displayName().c_str());
        ASSERT_NE(desktop, nullptr);
        m_camera = std::make_unique<PlatformScreenCamera>(desktop);
        auto* core = new CoreCamera("1");
        m_camera->SetCoreCamera(core);
        core->AttachDevice(m_camera.get());
        core->AddClient(&m_counter);
    }
    void TearDown() override {
        if (m_camera != nullptr) {
            m_camera->coreCamera()->RemoveClient(&m_counter);
            m_camera.reset();
        }
        if (m_x != nullptr) XCloseDisplay(m_x);
        CameraTestHeap::TearDown();
    }
    void Fill(int x, int y, int width, int height, unsigned long color) {
        GC gc = XCreateGC(m_x, DefaultRootWindow(m_x), 0, nullptr);
        XSetForeground(m_x, gc, color);
        XFillRectangle(m_x, DefaultRootWindow(m_x), gc, x, y, unsigned(width), unsigned(height));
        XFreeGC(m_x, gc);
        XSync(m_x, False);
    }
    // The display as XGetImage reads it: blue, green, red rows, top first.
    std::vector<uint8_t> DisplayPixels() {
        XImage* image = XGetImage(m_x, DefaultRootWindow(m_x), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        std::vector<uint8_t> out(size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                uint8_t* p = &out[(size_t(y) * kWidth + x) * 3];
                p[0] = uint8_t(pixel), p[1] = uint8_t(pixel >> 8), p[2] = uint8_t(pixel >> 16);
            }
        XDestroyImage(image);
        return out;
    }

    desktop::testing::CXvfbServer m_server{kWidth, kHeight};
    Display* m_x = nullptr;
    FrameCounter m_counter;
    std::unique_ptr<PlatformScreenCamera> m_camera;
};

TEST_F(ScreenPublish, AScreenStreamIsTheScreenCodecAndDecodesToTheDisplay) {
    CoreCamera* core = m_camera->coreCamera();
    core->SetCodec("screen");
    m_camera->AddCaptureMode(CaptureMode{kWidth, kHeight, 20, 1, 0});
    core->SetMode(kWidth, kHeight, true, 20);

    quenth::testpeers::TempDirectory folder("screen-recording");
    const std::string path = (folder.Path() / "screen.zlv").string();
    FileHost host;
    NetStream recorder(&host);
    recorder.hasConnection = true;
    {
        CameraInstance camera(core, "Screen", 1);
        recorder.EnsureController();
        recorder.AttachCamera(&camera, false, 0, true);
        StreamCall publish;
        publish.values = {nullptr, SolValue::String("publish"), SolValue::Of(SolValue::kUndefined),
                          SolValue::String("file://" + path)};
        recorder.Call(&publish);
        ASSERT_TRUE(publish.result);
        // A paint, then the player's passes until the recording grew by the message of a frame
        // that shows it: the key frame first, then inter frames of the changed blocks.
        const unsigned long colors[kPictures] = {0xC02040, 0x30A0F0, 0x10E060, 0xF0F0F0};
        camera.Process();
        // The stream's own thread makes the file: the passes go on until it is there.
        const auto made = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < made) {
            ASSERT_TRUE(m_counter.WaitFor(m_counter.frames() + 1));
            host.now += 50;
            camera.Process();
        }
        ASSERT_TRUE(std::filesystem::exists(path));
        for (int n = 0; n < kPictures; ++n) {
            Fill(20 + 60 * n, 30 + 40 * n, 100, 60, colors[n]);
            const auto before = std::filesystem::file_size(path);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::filesystem::file_size(path) == before && std::chrono::steady_clock::now() < deadline) {
                ASSERT_TRUE(m_counter.WaitFor(m_counter.frames() + 1));
                host.now += 50;
                camera.Process();
            }
            ASSERT_GT(std::filesystem::file_size(path), before) << "picture " << n;
        }
        // The last paint reaches a frame that is sent too: a grab that starts after the paint
        // sees it, the encoder finishes it before the next pass, which takes its message.
        const int64_t painted = m_counter.frames();
        while (m_counter.frames() < painted + 6) {
            ASSERT_TRUE(m_counter.WaitFor(m_counter.frames() + 1));
            host.now += 50;
            camera.Process();
            auto* encoder = dynamic_cast<ScreenVideoCompressor*>(camera.StreamEncoder(&recorder));
            ASSERT_NE(encoder, nullptr);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while ((encoder->state() == ScreenVideoCompressor::kAttached ||
                    encoder->state() == ScreenVideoCompressor::kCompressing) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        EXPECT_EQ(camera.GetStreamCodec(), kCodecScreen);
        recorder.Close(false);
    }
    EXPECT_EQ(host.posted, 0);
    const std::vector<uint8_t> display = DisplayPixels();

    // The runtime's files begin with its own signature letter; ffmpeg reads them under the
    // container's usual one.
    const std::string readable = (folder.Path() / "screen.flv").string();
    std::filesystem::copy_file(path, readable);
    {
        std::fstream file(readable, std::ios::in | std::ios::out | std::ios::binary);
        file.put('F');
    }
    const auto probed =
        quenth::testpeers::RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "stream=codec_name,width,height", "-of", "csv=p=0", readable},
                                      std::chrono::seconds(60));
    ASSERT_EQ(probed.exit_code, 0) << probed.Describe();
    EXPECT_EQ(probed.output.substr(0, probed.output.find_first_of("\r\n")), "flashsv,320,240");
    const std::string raw = (folder.Path() / "screen.bgr").string();
    const auto decoded =
        quenth::testpeers::RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", readable,
                                       "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr24", raw},
                                      std::chrono::seconds(60));
    ASSERT_EQ(decoded.exit_code, 0) << decoded.Describe();
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> pictures((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pictures.size() % display.size(), 0u);
    const size_t count = pictures.size() / display.size();
    ASSERT_GE(count, size_t(kPictures));
    // The last picture is the display as it ended.
    size_t mismatches = 0;
    for (size_t i = 0; i < display.size(); ++i) mismatches += pictures[(count - 1) * display.size() + i] != display[i];
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace

TEST_F(ScreenPublish, TheStatusItemsRequestsReachThePlayerThroughTheInstance) {
    CameraInstance camera(m_camera->coreCamera(), "Screen", 1);
    std::vector<std::string> heard;
    CameraInstance::DeviceRequests requests;
    requests.accessReset = [&] { heard.push_back("reset"); };
    requests.help = [&](const std::string& url) { heard.push_back(url); };
    requests.stopControl = [&] { heard.push_back("stopControl"); };
    requests.sharingStopped = [&] { heard.push_back("sharingStopped"); };
    camera.SetDeviceRequests(std::move(requests));
    m_camera->ShowStatusItem(true);
    ZV_StatusItemController* item = m_camera->statusItem();
    ASSERT_NE(item, nullptr);
    camera.Process();
    EXPECT_TRUE(heard.empty());
    item->handleMenuSelection(ZV_StatusItemController::kHelpTag);
    item->handleMenuSelection(ZV_StatusItemController::kChooseWindowTag);
    item->handleMenuSelection(ZV_StatusItemController::kStopControlTag);
    camera.Process();
    EXPECT_EQ(heard, (std::vector<std::string>{"reset",
                                               "http://settings.pemrik.com/bin/zorvelhelp.cgi?panel=pop_screenshare"
                                               "&lang=en&prod=velnorquenthaddin",
                                               "stopControl"}));
    camera.Process();
    EXPECT_EQ(heard.size(), 3u);
    // Stop Sharing: the player is asked once to refuse the share.
    item->handleMenuSelection(ZV_StatusItemController::kStopSharingTag);
    camera.Process();
    camera.Process();
    EXPECT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard.back(), "sharingStopped");
}
