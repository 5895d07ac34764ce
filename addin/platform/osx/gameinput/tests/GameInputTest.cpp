// The game-input service over a scripted source: control typing, order and names, value
// normalisation, caching, device announcement; and the evdev mapping of a recorded pad stream.
#include "platform/osx/gameinput/GameInput.h"

#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/osx/gameinput/EvdevSource.h"

namespace gameinput {
namespace {

// Devices and values handed over by the test when the service pumps.
class ScriptedSource final : public Source {
public:
    bool Open(SourceListener* listener) override {
        m_listener = listener;
        return true;
    }
    void Pump() override {}
    void SetQueueRunning(uint64_t, uint32_t cookie, bool running) override { queues[cookie] = running; }
    SourceListener* listener() const { return m_listener; }
    std::map<uint32_t, bool> queues;

private:
    SourceListener* m_listener = nullptr;
};

struct Heard final : Announcer {
    void DeviceAdded(Device* device) override { added.push_back(device->id()); }
    void DeviceRemoved(Device* device) override { removed.push_back(device->id()); }
    void ControlChanged(Control* control) override {
        changed.push_back(control->id + "=" + std::to_string(control->value));
    }
    std::vector<std::string> added, removed, changed;
};

// Two sticks, a hat and twelve buttons, listed buttons first as some pads report them.
DeviceDescription Pad() {
    DeviceDescription pad;
    pad.hasProduct = true;
    pad.product = u"Pad/One\x01\x00e9";
    pad.vendorId = 1118;
    pad.productId = 654;
    for (uint32_t i = 1; i <= 12; ++i) pad.elements.push_back(Element{kButtonPage, i, 0, 1, 100 + i});
    pad.elements.push_back(Element{kGenericDesktopPage, kHatSwitchUsage, 0, 7, 50});
    pad.elements.push_back(Element{0xFF00, 1, 0, 1, 60});                   // vendor page: no control
    pad.elements.push_back(Element{kGenericDesktopPage, 0x34, 0, 255, 4});  // Ry
    pad.elements.push_back(Element{kGenericDesktopPage, 0x33, 0, 255, 3});  // Rx
    pad.elements.push_back(Element{kGenericDesktopPage, 0x31, 0, 255, 1});  // Y
    pad.elements.push_back(Element{kGenericDesktopPage, 0x30, 0, 255, 0});  // X
    return pad;
}

TEST(GameInput, PadControlsAreOrderedByTypeAndNamedByPosition) {
    Device device(1, Pad(), 7);
    EXPECT_EQ(device.id(), "1118_654_7");
    EXPECT_EQ(device.name(), "Pad-One ?");
    ASSERT_EQ(device.NumControls(), 4 + 4 + 12);
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {0x30, "AXIS_0"},   {0x31, "AXIS_1"},   {0x33, "AXIS_2"},   {0x34, "AXIS_3"},  {0x90, "BUTTON_4"},
        {0x91, "BUTTON_5"}, {0x93, "BUTTON_6"}, {0x92, "BUTTON_7"}, {1, "BUTTON_8"},   {2, "BUTTON_9"},
        {3, "BUTTON_10"},   {4, "BUTTON_11"},   {5, "BUTTON_12"},   {6, "BUTTON_13"},  {7, "BUTTON_14"},
        {8, "BUTTON_15"},   {9, "BUTTON_16"},   {10, "BUTTON_17"},  {11, "BUTTON_18"}, {12, "BUTTON_19"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const Control* control = device.ControlAt(static_cast<int>(i));
        EXPECT_EQ(control->usage, expected[i].first) << i;
        EXPECT_EQ(control->id, expected[i].second) << i;
        EXPECT_EQ(control->index, static_cast<int>(i));
        EXPECT_EQ(control->minValue, i < 4 ? -1 : 0) << i;
        EXPECT_EQ(control->maxValue, 1);
    }
    // Counted per type in the order they came.
    EXPECT_EQ(device.ControlAt(8)->typeIndex, 0);
    EXPECT_EQ(device.ControlAt(19)->typeIndex, 11);
    EXPECT_EQ(device.ControlsOfCookie(50).size(), 4u);
    EXPECT_EQ(device.ControlAt(-1), nullptr);
    EXPECT_EQ(device.ControlAt(20), nullptr);
    DeviceDescription unnamed;
    EXPECT_EQ(Device(2, unnamed, 8).name(), "HID Device");
}

TEST(GameInput, ValuesAreNormalisedByControlType) {
    Device device(1, Pad(), 0);
    const Control& up = *device.ControlAt(4);
    const Control& down = *device.ControlAt(5);
    const Control& left = *device.ControlAt(6);
    const Control& right = *device.ControlAt(7);
    struct HatCase {
        int64_t raw;
        double up, down, left, right;
    };
    for (const HatCase& c : std::vector<HatCase>{{0, 1, 0, 0, 0},
                                                 {1, 1, 0, 0, 1},
                                                 {3, 0, 1, 0, 1},
                                                 {5, 0, 1, 1, 0},
                                                 {7, 1, 0, 1, 0},
                                                 {8, 0, 0, 0, 0},
                                                 {-2, 0, 0, 0, 0}}) {
        EXPECT_EQ(up.Normalize(c.raw), c.up) << c.raw;
        EXPECT_EQ(down.Normalize(c.raw), c.down) << c.raw;
        EXPECT_EQ(left.Normalize(c.raw), c.left) << c.raw;
        EXPECT_EQ(right.Normalize(c.raw), c.right) << c.raw;
    }
    const Control& x = *device.ControlAt(0);
    EXPECT_NEAR(x.Normalize(128), 2 * 128 / 255.0 - 1, 1e-12);
    EXPECT_EQ(x.Normalize(0), -1);
    EXPECT_EQ(x.Normalize(300), 1);
    EXPECT_EQ(x.Normalize(-5), -1);
    const Control& button = *device.ControlAt(8);
    EXPECT_EQ(button.Normalize(5), 1);
    EXPECT_EQ(button.Normalize(0), 0);
    // An element with an empty range reads 0 (then stretched to the axis range).
    DeviceDescription flat;
    flat.elements.push_back(Element{kGenericDesktopPage, 0x32, 10, 10, 1});
    EXPECT_EQ(Device(2, flat, 0).ControlAt(0)->Normalize(10), -1);
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto source = std::make_unique<ScriptedSource>();
        m_source = source.get();
        m_service = std::make_unique<Service>(std::move(source));
    }
    ScriptedSource* m_source = nullptr;
    std::unique_ptr<Service> m_service;
    Heard m_heard;
};

TEST_F(ServiceTest, DevicesAreAnnouncedAtTheFrameStepAndValuesFlowOnlyWhileEnabled) {
    ASSERT_TRUE(m_service->IsSupported());
    m_source->listener()->DeviceMatched(9, Pad());
    EXPECT_EQ(m_service->NumDevices(), 0);
    m_service->ProcessDeviceChanges(&m_heard, 0);
    ASSERT_EQ(m_service->NumDevices(), 1);
    ASSERT_EQ(m_heard.added.size(), 1u);
    Device* device = m_service->DeviceAt(0);
    EXPECT_TRUE(device->announced);
    // Disabled: the queues do not run and nothing arrives.
    m_source->listener()->ValueArrived(9, 0, 255);
    m_service->ProcessDeviceChanges(&m_heard, 16);
    EXPECT_TRUE(m_heard.changed.empty());
    device->SetEnabled(true, m_source);
    EXPECT_TRUE(m_source->queues[0]);
    m_source->listener()->ValueArrived(9, 0, 255);
    m_source->listener()->ValueArrived(9, 50, 1);
    EXPECT_EQ(device->ControlAt(0)->value, 0);  // seen only at the frame step
    m_service->ProcessDeviceChanges(&m_heard, 32);
    EXPECT_EQ(m_heard.changed, (std::vector<std::string>{"AXIS_0=1.000000", "BUTTON_4=1.000000", "BUTTON_5=0.000000",
                                                         "BUTTON_6=0.000000", "BUTTON_7=1.000000"}));
    m_heard.changed.clear();
    m_service->ProcessDeviceChanges(&m_heard, 48);
    EXPECT_TRUE(m_heard.changed.empty());
    // Removed, then plugged in again: a new id.
    const std::string first = device->id();
    m_source->listener()->DeviceRemoved(9);
    EXPECT_FALSE(m_source->queues[0]);
    m_service->ProcessDeviceChanges(&m_heard, 64);
    EXPECT_EQ(m_heard.removed, std::vector<std::string>{first});
    EXPECT_EQ(m_service->NumDevices(), 0);
    m_source->listener()->DeviceMatched(10, Pad());
    m_service->ProcessDeviceChanges(&m_heard, 80);
    ASSERT_EQ(m_service->NumDevices(), 1);
    EXPECT_NE(m_service->DeviceAt(0)->id(), first);
    // Gone before the frame step: never announced.
    m_source->listener()->DeviceMatched(11, Pad());
    m_source->listener()->DeviceRemoved(11);
    m_service->ProcessDeviceChanges(&m_heard, 96);
    EXPECT_EQ(m_heard.added.size(), 2u);
    EXPECT_EQ(m_heard.removed.size(), 1u);
}

TEST_F(ServiceTest, SamplesAreCachedPerFrameOrPerIntervalAndTheOldestRowsGo) {
    m_source->listener()->DeviceMatched(1, Pad());
    m_service->ProcessDeviceChanges(&m_heard, 0);
    Device* device = m_service->DeviceAt(0);
    EXPECT_FALSE(device->StartCaching(3, {"AXIS_0"}));  // disabled
    device->SetEnabled(true, m_source);
    EXPECT_FALSE(device->StartCaching(3, {"AXIS_0", "AXIS_9"}));
    EXPECT_FALSE(device->caching());
    ASSERT_TRUE(device->StartCaching(3, {"AXIS_0", "BUTTON_8"}));
    EXPECT_EQ(device->columns(), 2);
    // Per frame: five frames into a three-row buffer keep the last three.
    for (int frame = 0; frame < 5; ++frame) {
        m_source->listener()->ValueArrived(1, 0, frame * 50);
        m_source->listener()->ValueArrived(1, 101, frame % 2);
        m_service->ProcessDeviceChanges(&m_heard, frame * 16);
    }
    std::vector<double> values;
    ASSERT_EQ(device->TakeCachedSamples(&values), 3);
    ASSERT_EQ(values.size(), 6u);
    for (int row = 0; row < 3; ++row) {
        const int frame = row + 2;
        EXPECT_NEAR(values[static_cast<size_t>(row) * 2], 2 * frame * 50 / 255.0 - 1, 1e-12) << row;
        EXPECT_EQ(values[static_cast<size_t>(row) * 2 + 1], frame % 2) << row;
    }
    EXPECT_EQ(device->TakeCachedSamples(&values), 0);
    // Every 10 ms: a frame 35 ms on takes three samples.
    device->SetSampleInterval(-4);
    EXPECT_EQ(device->GetSampleInterval(), 0);
    device->SetSampleInterval(10);
    ASSERT_TRUE(device->StartCaching(8, {"AXIS_1"}));
    m_service->ProcessDeviceChanges(&m_heard, 1000);
    m_service->ProcessDeviceChanges(&m_heard, 1035);
    EXPECT_EQ(device->TakeCachedSamples(&values), 3);
    // A new interval leaves the running timer's period alone until caching starts again; at 0
    // the frames sample too.
    device->SetSampleInterval(50);
    m_service->ProcessDeviceChanges(&m_heard, 1065);
    EXPECT_EQ(device->TakeCachedSamples(&values), 3);
    device->SetSampleInterval(0);
    m_service->ProcessDeviceChanges(&m_heard, 1075);
    EXPECT_EQ(device->TakeCachedSamples(&values), 2);
    device->SetSampleInterval(50);
    ASSERT_TRUE(device->StartCaching(8, {"AXIS_1"}));
    m_service->ProcessDeviceChanges(&m_heard, 1100);
    m_service->ProcessDeviceChanges(&m_heard, 1140);
    EXPECT_EQ(device->TakeCachedSamples(&values), 0);
    m_service->ProcessDeviceChanges(&m_heard, 1150);
    EXPECT_EQ(device->TakeCachedSamples(&values), 1);
    device->StopCaching();
    EXPECT_FALSE(device->caching());
    EXPECT_EQ(device->TakeCachedSamples(&values), 0);
}

std::vector<uint8_t> ReadFixture(const char* name) {
    std::ifstream file(std::string(GAMEINPUT_TEST_DATA) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// A recorded pad stream through the evdev mapping into an enabled device.
TEST(EvdevMapping, ARecordedPadStreamGivesTheControlsAndValues) {
    EvdevCapabilities pad;
    pad.name = "Wireless Pad";
    pad.vendor = 0x45e;
    pad.product = 0x28e;
    for (uint16_t code : {ABS_X, ABS_Y, ABS_RX, ABS_RY}) pad.axes[code] = {0, 255};
    pad.axes[ABS_HAT0X] = {-1, 1};
    pad.axes[ABS_HAT0Y] = {-1, 1};
    pad.axes[ABS_MISC] = {0, 15};
    for (uint16_t code : {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_TL, BTN_TR}) pad.keys.push_back(code);
    pad.keys.push_back(KEY_A);  // not a controller key
    ASSERT_TRUE(EvdevMapper::IsController(pad));
    EvdevCapabilities keyboard;
    keyboard.keys = {KEY_A, KEY_B};
    EXPECT_FALSE(EvdevMapper::IsController(keyboard));
    EvdevMapper mapper(pad);
    Service service(std::make_unique<ScriptedSource>());
    service.DeviceMatched(1, mapper.description());
    Heard heard;
    service.ProcessDeviceChanges(&heard, 0);
    Device* device = service.DeviceAt(0);
    EXPECT_EQ(device->name(), "Wireless Pad");
    EXPECT_EQ(device->id().rfind("1118_654_", 0), 0u);
    ASSERT_EQ(device->NumControls(), 4 + 4 + 6);
    EXPECT_EQ(device->ControlAt(13)->id, "BUTTON_13");
    device->SetEnabled(true, nullptr);
    const std::vector<uint8_t> bytes = ReadFixture("pad.events");
    const std::vector<RawEvent> events = ParseInputEvents(bytes.data(), bytes.size());
    ASSERT_EQ(events.size(), 12u);  // the stray bytes are no record
    int64_t now = 0;
    std::vector<std::vector<std::string>> frames;
    for (const RawEvent& event : events) {
        if (auto value = mapper.Translate(event)) service.ValueArrived(1, value->first, value->second);
        if (event.type == EV_SYN) {
            heard.changed.clear();
            service.ProcessDeviceChanges(&heard, now += 16);
            frames.push_back(heard.changed);
        }
    }
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], std::vector<std::string>{"AXIS_0=1.000000"});
    // The hat's two axes as one switch: up and right.
    EXPECT_EQ(frames[1], (std::vector<std::string>{"BUTTON_4=1.000000", "BUTTON_5=0.000000", "BUTTON_6=0.000000",
                                                   "BUTTON_7=1.000000"}));
    EXPECT_EQ(frames[2], std::vector<std::string>{"BUTTON_8=1.000000"});
    EXPECT_EQ(frames[3], (std::vector<std::string>{"BUTTON_4=0.000000", "BUTTON_5=0.000000", "BUTTON_6=0.000000",
                                                   "BUTTON_7=0.000000", "BUTTON_8=0.000000"}));
}

TEST(EvdevSource, ADirectoryWithoutControllersOpensEmptyAndAMissingOneIsUnsupported) {
    char pattern[] = "/tmp/gameinput-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Service empty(std::make_unique<EvdevSource>(pattern));
    EXPECT_TRUE(empty.IsSupported());
    empty.ProcessDeviceChanges(nullptr, 0);
    EXPECT_EQ(empty.NumDevices(), 0);
    // A file that is no event node is not taken.
    const std::string junk = std::string(pattern) + "/event0";
    std::ofstream(junk) << "not a device";
    empty.ProcessDeviceChanges(nullptr, 16);
    EXPECT_EQ(empty.NumDevices(), 0);
    unlink(junk.c_str());
    rmdir(pattern);
    Service missing(std::make_unique<EvdevSource>("/nonexistent/input"));
    EXPECT_FALSE(missing.IsSupported());
}

}  // namespace
}  // namespace gameinput
