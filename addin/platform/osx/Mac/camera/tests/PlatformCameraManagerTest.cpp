#include <gtest/gtest.h>

#include <mutex>

#include "core/camera/CoreCamera.h"
#include "core/camera/testing/CameraTesting.h"
#include "platform/osx/Mac/camera/CameraNames.h"
#include "platform/osx/Mac/camera/PlatformCameraManager.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"

namespace {

using avcapture::TCaptureDeviceInfo;

// A device list the test changes (plugging and unplugging cameras); no sessions.
class ListedDevices : public avcapture::ICaptureDevices {
public:
    std::vector<TCaptureDeviceInfo> devices() override {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_list;
    }
    std::unique_ptr<avcapture::ICaptureSession> openSession(const std::string&) override { return nullptr; }
    void Set(std::vector<TCaptureDeviceInfo> list) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_list = std::move(list);
    }

private:
    std::mutex m_lock;
    std::vector<TCaptureDeviceInfo> m_list;
};

class PlatformCameraManagerTest : public CameraTestHeap {
protected:
    std::shared_ptr<ListedDevices> m_devices = std::make_shared<ListedDevices>();
};

TEST_F(PlatformCameraManagerTest, CamerasByIndexAndTheScreenByName) {
    m_devices->Set({{"a", "Cam A", true, false}, {"mic", "Mic", false, false}, {"b", "Cam B", true, false}});
    PlatformCameraManager manager(m_devices);
    CoreCamera* first = manager.FindCamera("0");
    CoreCamera* second = manager.FindCamera("1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->device()->GetName(), "Cam B");
    EXPECT_EQ(manager.FindCamera("2"), nullptr);
    EXPECT_TRUE(manager.indexOutOfRange());

    CoreCamera* screen = manager.FindCamera("screen");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->name(), "2");
    EXPECT_EQ(screen->device()->kind(), PlatformCamera::kKindScreen);
    EXPECT_TRUE(screen->IsScreen());
    EXPECT_EQ(manager.FindCamera("STAGE"), screen);
    EXPECT_EQ(screen->device()->kind(), PlatformCamera::kKindStage);
    EXPECT_EQ(manager.FindCamera("elsewhere"), nullptr);
}

TEST_F(PlatformCameraManagerTest, ScreenNameOnOneCameraIsOutOfRange) {
    m_devices->Set({{"a", "Cam A", true, false}});
    PlatformCameraManager manager(m_devices);
    manager.LazyInitialize("Screen");
    EXPECT_TRUE(manager.indexOutOfRange());
}

TEST_F(PlatformCameraManagerTest, RescanKeepsRemainingDevicesAndHandsOverTheRest) {
    m_devices->Set({{"a", "Cam A", true, false}, {"b", "Cam B", true, false}});
    PlatformCameraManager manager(m_devices);
    CoreCamera* a = manager.FindCamera("0");
    CoreCamera* b = manager.FindCamera("1");
    ASSERT_NE(b, nullptr);
    b->SetQuality(50000, 70);
    m_devices->Set({{"b", "Cam B", true, false}});
    std::vector<std::unique_ptr<PlatformCamera>> displaced = manager.RescanHardware();
    // Cam A is gone and handed over; so is the screen camera, made again on the next lookup.
    bool sawA = false;
    for (const auto& device : displaced) sawA = sawA || device->coreCamera() == a;
    EXPECT_TRUE(sawA);
    EXPECT_EQ(manager.DeviceCount(), 1u);
    EXPECT_EQ(manager.FindCamera("1"), b);
    EXPECT_EQ(b->settings().bandwidth, 50000);
    EXPECT_EQ(b->settings().quality, 70);
    // No camera at all: the screen camera still is there.
    m_devices->Set({});
    displaced = manager.RescanHardware();
    EXPECT_EQ(manager.DeviceCount(), 0u);
    EXPECT_NE(manager.FindCamera("Screen"), nullptr);
}

TEST_F(PlatformCameraManagerTest, ADisplacedDeviceStaysWhileItsCoreIsHeldAndGoesOnceFree) {
    m_devices->Set({{"a", "Cam A", true, false}, {"b", "Cam B", true, false}});
    PlatformCameraManager manager(m_devices);
    CoreCamera* a = manager.FindCamera("0");
    CoreCamera* b = manager.FindCamera("1");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A camera instance (of any player) uses Cam A; Cam B and the screen camera are free.
    a->AddHolder();
    m_devices->Set({});
    manager.ReleaseDisplaced(manager.RescanHardware());
    EXPECT_EQ(manager.keptDeviceCount(), 1u);
    // The kept device and its core are untouched (a freed one would fail under the sanitizers).
    ASSERT_NE(a->device(), nullptr);
    EXPECT_EQ(a->device()->GetName(), "Cam A");
    EXPECT_EQ(a->name(), "0");
    // Still held at the next refresh: kept again; once let go, the refresh after frees it.
    manager.ReleaseDisplaced(manager.RescanHardware());
    EXPECT_EQ(manager.keptDeviceCount(), 1u);
    a->RemoveHolder();
    manager.ReleaseDisplaced(manager.RescanHardware());
    EXPECT_EQ(manager.keptDeviceCount(), 0u);
}

}  // namespace

namespace {

TEST_F(PlatformCameraManagerTest, DefaultCameraPassesOverVfwAndAti) {
    struct Case {
        std::vector<const char*> names;
        std::string stored;
        std::string expected;
        std::string storedAfter;
    } cases[] = {
        {{"Acme VFW Capture", "ATI Tuner", "Front Camera"}, "", "2", "Front Camera"},
        {{"Station Cam", "Desk"}, "", "1", "Desk"},
        {{"Desk", "Front"}, "Front", "1", "Front"},
        {{"Desk", "Front"}, "Gone", "0", "Gone"},
        {{"VFW"}, "", "0", ""},
    };
    for (const Case& c : cases) {
        std::vector<TCaptureDeviceInfo> list;
        for (size_t i = 0; i < c.names.size(); ++i) list.push_back({"id" + std::to_string(i), c.names[i], true, false});
        m_devices->Set(list);
        PlatformCameraManager manager(m_devices);
        std::string stored = c.stored;
        EXPECT_EQ(DefaultCameraName(manager, &stored), c.expected) << c.names[0];
        EXPECT_EQ(stored, c.storedAfter) << c.names[0];
    }
}

TEST_F(PlatformCameraManagerTest, NamesByIdentifierLeaveGaps) {
    m_devices->Set({{"a", "Cam A", true, false}, {"b", "Cam B", true, false}, {"c", "Cam C", true, false}});
    PlatformCameraManager manager(m_devices);
    ASSERT_EQ(manager.DeviceCount(), 3u);
    // Unplugging the middle camera keeps the others under their identifiers.
    m_devices->Set({{"a", "Cam A", true, false}, {"c", "Cam C", true, false}});
    manager.RescanHardware();
    const std::vector<std::optional<std::string>> names = CameraNames(manager);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "Cam A");
    EXPECT_FALSE(names[1].has_value());
    EXPECT_EQ(names[2], "Cam C");
}

}  // namespace

namespace {

TEST(ScreenGrabSleep, TheRestOfThePeriodLessTheCompressionWithinItsBounds) {
    struct Row {
        const char* name;
        int32_t period;
        int64_t taken;
        int32_t compression;
        int64_t sleep;
    };
    const Row rows[] = {
        {"half the period taken", 100, 50, 0, 50},       {"the compression takes more off", 100, 30, 20, 50},
        {"little taken: three quarters", 100, 5, 0, 75}, {"over the period: a fifth", 200, 190, 30, 40},
        {"never below 30 ms", 100, 100, 50, 30},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PlatformScreenCamera::GrabSleep(row.period, 1000, 1000 + row.taken, row.compression), row.sleep)
            << row.name;
    }
}

}  // namespace
