// The speaker manager's list, names, default index and overrides on the scripted devices.
#include "media_audio/SpeakerManager.h"

#include "AudioDeviceFixture.h"

#include <atomic>
#include <thread>

namespace {
class SpeakerManagerTest : public AudioDeviceFixture {
 protected:
  void SetUp() override {
    AudioDeviceFixture::SetUp();
    devices->removeDevice(kSpeakers);
  }
  CScriptedAudioDevices::TDevice device(TAudioDeviceId id, const std::string& name, TAudioTransport transport) {
    auto d = CScriptedAudioDevices::output(id, name);
    d.info.transport = transport;
    return d;
  }
};
}  // namespace

TEST_F(SpeakerManagerTest, TheDefaultDeviceComesFirst) {
  devices->addDevice(device(1, "First", TAudioTransport::kHDMI));
  devices->addDevice(device(2, "Second", TAudioTransport::kBluetooth));
  devices->addDevice(device(3, "Third", TAudioTransport::kUnknown));
  devices->changeDefault(TAudioScope::kOutput, 2);
  auto speakers = CSpeakerManager::getInstance();
  EXPECT_EQ(speakers->getSpeakerNames(),
            (std::vector<std::wstring>{L"Second (Bluetooth)", L"First (HDMI)", L"Third"}));
  EXPECT_EQ(speakers->getSpeakerId(0), 2u);
  EXPECT_EQ(speakers->getSpeakerId(2), 3u);
  EXPECT_EQ(speakers->getDefaultDeviceIdx(), 0u);
  EXPECT_EQ(speakers->getDefaultDeviceName(), L"Second (Bluetooth)");
  EXPECT_EQ(speakers->getSpeakerName(3), L"");
  EXPECT_EQ(speakers->getSpeakerId(3), 0u);
  EXPECT_EQ(ISpeakerManager::getSpeakerManager(), nullptr);  // until the factories are installed
}

TEST_F(SpeakerManagerTest, NamesAndWhichDevicesAreListed) {
  struct Case {
    const char* what;
    std::function<void(CScriptedAudioDevices::TDevice&)> change;
    const wchar_t* listedAs;  // nullptr: not listed
  };
  const Case cases[] = {
      {"usb with model fields", [](auto& d) { d.info.transport = TAudioTransport::kUSB; d.info.modelUid = "Mic Pro:0d8c:0014"; },
       L"Dev (0d8c:0014)"},
      {"usb with a short model", [](auto& d) { d.info.transport = TAudioTransport::kUSB; d.info.modelUid = "a:0d8c:001"; },
       L"Dev"},
      {"usb without a model", [](auto& d) { d.info.transport = TAudioTransport::kUSB; }, L"Dev"},
      {"built-in data source", [](auto& d) { d.info.dataSourceName = "Headphones"; }, L"Headphones (Built-in)"},
      {"private aggregate", [](auto& d) { d.info.transport = TAudioTransport::kAggregate; d.info.privateAggregate = true; },
       nullptr},
      {"public aggregate", [](auto& d) { d.info.transport = TAudioTransport::kAggregate; }, L"Dev (Aggregate)"},
      {"unreadable composition",
       [](auto& d) { d.info.transport = TAudioTransport::kAggregate; d.info.privateAggregate = std::nullopt; },
       L"Dev (Aggregate)"},
      {"no output streams", [](auto& d) { d.info.outputStreams = 0u; }, nullptr},
      {"unreadable streams", [](auto& d) { d.info.outputStreams = std::nullopt; }, nullptr},
      {"no uid", [](auto& d) { d.info.uid = std::nullopt; }, nullptr},
      {"no name", [](auto& d) { d.info.name = std::nullopt; }, nullptr},
      {"unreadable transport", [](auto& d) { d.info.transport = std::nullopt; }, L"Dev"},
      {"utf-8 name", [](auto& d) { d.info.name = "Lautsprecher \xc3\xa4"; d.info.transport = TAudioTransport::kVirtual; },
       L"Lautsprecher \u00e4 (Virtual)"},
  };
  for (const Case& c : cases) {
    devices = std::make_shared<CScriptedAudioDevices>();
    IAudioDeviceSystem::install(devices);
    devices->addDevice(device(1, "Default", TAudioTransport::kUnknown));
    auto d = device(2, "Dev", TAudioTransport::kBuiltIn);
    c.change(d);
    devices->addDevice(d);
    devices->changeDefault(TAudioScope::kOutput, 1);
    CSpeakerManager speakers;
    speakers.refreshDevices();
    std::vector<std::wstring> expected{L"Default"};
    if (c.listedAs != nullptr) expected.emplace_back(c.listedAs);
    EXPECT_EQ(speakers.getSpeakerNames(), expected) << c.what;
  }
  EXPECT_TRUE(logged("Failed to read size of property 1937009955 for device 2"));
  EXPECT_TRUE(logged("Failed to read property 1633906541 for device 2"));
}

TEST_F(SpeakerManagerTest, FailedEnumerationsLeaveTheListEmpty) {
  devices->addDevice(device(1, "One", TAudioTransport::kBuiltIn));
  devices->changeDefault(TAudioScope::kOutput, 1);
  CSpeakerManager speakers;
  devices->fail(TAudioCall::kListDevices);
  speakers.refreshDevices();
  EXPECT_EQ(speakers.getSpeakerCount(), 0u);
  EXPECT_TRUE(logged("Failed to read object IDs from property 1684370979 for device/object 1"));
  devices->clearFailures();
  devices->changeDefault(TAudioScope::kOutput, kNoAudioDevice);
  speakers.refreshDevices();
  EXPECT_EQ(speakers.getSpeakerCount(), 0u);
  EXPECT_TRUE(logged("Error getting default AudioDevice."));
  EXPECT_EQ(speakers.getDefaultDeviceIdx(), 0u);
  EXPECT_EQ(speakers.getSpeakerId(0), 0u);
}

TEST_F(SpeakerManagerTest, SettingTheDefaultGoesThroughTheDeviceLayer) {
  devices->addDevice(device(1, "One", TAudioTransport::kBuiltIn));
  devices->addDevice(device(2, "Two", TAudioTransport::kBuiltIn));
  devices->changeDefault(TAudioScope::kOutput, 1);
  auto speakers = CSpeakerManager::getInstance();
  EXPECT_FALSE(speakers->setDefaultAudioDevice(0u));  // already the default
  EXPECT_FALSE(speakers->setDefaultAudioDevice(2u));  // out of range, nothing of ours to clear
  EXPECT_TRUE(speakers->setDefaultAudioDevice(std::wstring(L"Two (Built-in)")));
  const auto calls = devices->defaultCalls(TAudioScope::kOutput);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].device, 2u);
  speakers->refreshDevices();
  EXPECT_EQ(speakers->getSpeakerName(0), L"Two (Built-in)");
  // Out of range after our own change clears the overrides.
  EXPECT_TRUE(speakers->setDefaultAudioDevice(2u));
  EXPECT_EQ(speakers->getDefaultDeviceIdx(), 0u);
  // The system's change notice brings the override back.
  devices->changeDefault(TAudioScope::kOutput, 1);
  EXPECT_EQ(speakers->getDefaultDeviceIdx(), 0u);
  EXPECT_EQ(speakers->getDeviceIdxForNameOrDefault(L""), 0u);
  EXPECT_EQ(speakers->getDeviceIdxForNameOrDefault(L"nothing"), 0u);
  EXPECT_EQ(speakers->getDeviceIdxForNameOrDefault(L"One (Built-in)"), 1u);
  EXPECT_EQ(speakers->getDeviceIdxForNameOrDefault(L"one (built-in)"), 0u);
}

TEST_F(SpeakerManagerTest, SelectedSpeakerAndDelayCounts) {
  devices->addDevice(device(1, "One", TAudioTransport::kBuiltIn));
  devices->addDevice(device(2, "Two", TAudioTransport::kBuiltIn));
  devices->changeDefault(TAudioScope::kOutput, 1);
  auto speakers = CSpeakerManager::getInstance();
  EXPECT_EQ(speakers->getSelectedSpeaker(), 0u);
  EXPECT_FALSE(speakers->setSelectedSpeaker(2));
  EXPECT_EQ(speakers->getSelectedSpeaker(), 0u);
  EXPECT_TRUE(speakers->setSelectedSpeaker(1));
  EXPECT_EQ(speakers->getSelectedSpeaker(), 1u);
  speakers->incrementDelayedSoundPacket("a");
  speakers->incrementDelayedSoundPacket("a");
  speakers->incrementDelayedSoundPacket("b");
  EXPECT_EQ(speakers->getDelayedSoundPacketCounts(), (std::map<std::string, unsigned>{{"a", 2}, {"b", 1}}));
}

// Readers on other threads see the names and ids of one list, never of one being rebuilt.
TEST_F(SpeakerManagerTest, ReadersNeverSeeAListHalfBuilt) {
  for (TAudioDeviceId id = 1; id <= 8; ++id) devices->addDevice(device(id, "D" + std::to_string(id), TAudioTransport::kUnknown));
  devices->changeDefault(TAudioScope::kOutput, 1);
  auto speakers = CSpeakerManager::getInstance();
  std::atomic<bool> done{false};
  std::atomic<int> mismatches{0};
  std::thread reader([&] {
    while (!done) {
      const auto names = speakers->getSpeakerNames();
      if (names.size() != 8 && !names.empty()) ++mismatches;
    }
  });
  for (int i = 0; i < 200; ++i) {
    devices->changeDefault(TAudioScope::kOutput, static_cast<TAudioDeviceId>(1 + i % 8));
    speakers->refreshDevices();
    const unsigned count = speakers->getSpeakerCount();
    for (unsigned index = 0; index < count; ++index) {
      const std::wstring name = speakers->getSpeakerName(index);
      if (!name.empty() && name != L"D" + std::to_wstring(speakers->getSpeakerId(index))) ++mismatches;
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(mismatches, 0);
}
