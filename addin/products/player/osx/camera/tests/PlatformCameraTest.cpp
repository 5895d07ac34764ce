// The camera objects' answers: the capture size follows the device's mode (-1 by -1 before one is
// chosen, sign-extended), the screen camera keeps its own size, every camera's position is the
// player's interned "unknown" and its fixed query 1, and a refresh keeps an object in use as it
// is.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/capture/CameraInstance.h"
#include "core/capture/CoreCamera.h"
#include "products/player/osx/camera/PlatformCamera.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

TEST(PlatformCamera, CaptureSizeFollowsTheDeviceMode) {
    CoreCamera device;
    PlatformCamera camera(&device);
    int64_t width = 0, height = 0;
    camera.GetCaptureSize(&width, &height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);

    struct Case {
        int32_t width, height;
    };
    for (const Case c : {Case{640, 480}, Case{1920, 1080}, Case{-1, -1}, Case{INT32_MIN, INT32_MAX}}) {
        device.SetCaptureMode(c.width, c.height);
        camera.GetCaptureSize(&width, &height);
        EXPECT_EQ(width, int64_t{c.width});
        EXPECT_EQ(height, int64_t{c.height});
    }
    EXPECT_EQ(camera.FixedQuery(), 1);
}

TEST(PlatformCamera, OverAPlayersDeviceTheSizeIsTheModeItsNegotiationChose) {
    CameraInstanceManager devices;
    CameraInstance* device = devices.GetInstance(0);
    ASSERT_NE(device, nullptr);
    PlatformCamera camera(device->coreCamera());
    int64_t width = 0, height = 0;
    // The device captures at its default size, but no mode has been chosen yet.
    camera.GetCaptureSize(&width, &height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);

    struct Case {
        int32_t askedWidth, askedHeight, width, height;
    };
    for (const Case c : {Case{640, 480, 640, 480}, Case{5000, 0, 1920, 1}, Case{-7, 1080, 1, 1080}}) {
        device->SetMode(c.askedWidth, c.askedHeight, 15);
        camera.GetCaptureSize(&width, &height);
        EXPECT_EQ(width, c.width) << c.askedWidth;
        EXPECT_EQ(height, c.height) << c.askedHeight;
        EXPECT_EQ(width, device->width());
        EXPECT_EQ(height, device->height());
    }

    // A refresh keeps the object of a device the player has and deletes one whose device went.
    PlatformCameraManager manager;
    auto* inUse = new PlatformCamera(device->coreCamera());
    EXPECT_TRUE(manager.RefreshCamera(inUse, devices));
    inUse->GetCaptureSize(&width, &height);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1080);
    delete inUse;
    CoreCamera gone;
    EXPECT_FALSE(manager.RefreshCamera(new PlatformCamera(&gone), devices));
    EXPECT_FALSE(manager.RefreshCamera(nullptr, devices));
}

TEST(PlatformCamera, TheScreenCameraHasItsOwnSize) {
    CoreCamera device;
    device.SetCaptureMode(320, 240);
    PlatformScreenCamera screen(&device);
    const PlatformCamera& asCamera = screen;
    int64_t width = 0, height = 0;
    asCamera.GetCaptureSize(&width, &height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    screen.SetCapturedSize(2560, 1440);
    asCamera.GetCaptureSize(&width, &height);
    EXPECT_EQ(width, 2560);
    EXPECT_EQ(height, 1440);
    EXPECT_EQ(asCamera.FixedQuery(), 1);
}

TEST(PlatformCamera, ARefreshKeepsAnObjectInUseAsItIs) {
    CoreCamera device;
    device.SetCaptureMode(640, 480);
    PlatformCameraManager manager;
    auto* inUse = new PlatformCamera(&device);
    EXPECT_TRUE(manager.RefreshCamera(inUse, true));
    int64_t width = 0, height = 0;
    inUse->GetCaptureSize(&width, &height);
    EXPECT_EQ(inUse->coreCamera(), &device);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // Not used: deleted (the leak check of the sanitizer build sees it otherwise).
    EXPECT_FALSE(manager.RefreshCamera(inUse, false));
    EXPECT_FALSE(manager.RefreshCamera(nullptr, true));
}

TEST(PlatformCamera, EveryCamerasPositionIsThePlayersInternedUnknown) {
    zvm::GCHeapConfig config;
    config.initialSize = 0;
    zvm::GCHeap::init(config);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        auto* player = new PlayerZvmCore(nullptr, &gc);
        CoreCamera device;
        PlatformCamera camera(&device);
        PlatformScreenCamera screen(&device);
        String* position = camera.GetPosition(player);
        ASSERT_NE(position, nullptr);
        EXPECT_EQ(std::string(StringUtf8Buffer(position).c_str()), "unknown");
        // The interned string itself, so that script compares it by identity.
        EXPECT_EQ(position, player->GetConstantString(523));
        EXPECT_EQ(screen.GetPosition(player), position);
        device.SetCaptureMode(640, 480);
        EXPECT_EQ(camera.GetPosition(player), position);
        EXPECT_EQ(camera.GetPosition(nullptr), nullptr);
        delete player;
    }
    zvm::GCHeap::destroy();
}

}  // namespace
