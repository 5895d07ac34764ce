// The image button on its own: images, enabled state and tooltips by identifier and microphone
// mode, hover colours and the tooltip popover, notification dots and the stop button's layout.
#include "appkit/NSMainQueue.h"
#include "appkit/NSPointer.h"
#include "appkit/NSWindowRenderer.h"
#include "mac/NSBundle.h"
#include "mac/NSLocalizedString.h"
#include "testpeers/tempdirectory.h"
#include "ui/ButtonsTextControl.h"
#include "ui/MacImageButton.h"
#include "ui/PaletteColors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace palette_colors;
namespace fs = std::filesystem;

namespace {
void expectNear(const NSColor& actual, const NSColor& expected) {
  constexpr double kTolerance = 1.5 / 255;
  EXPECT_NEAR(actual.red, expected.red, kTolerance);
  EXPECT_NEAR(actual.green, expected.green, kTolerance);
  EXPECT_NEAR(actual.blue, expected.blue, kTolerance);
}

class ImageButtonTest : public ::testing::Test {
 protected:
  ImageButtonTest() {
    window.setFrame(NSRect{0, 0, 200, 100}, true);
    window.setContentView(&content);
  }
  ~ImageButtonTest() override { NSMainQueue::main().resetForTesting(); }
  MacImageButton& make(const std::string& id) {
    button = std::make_unique<MacImageButton>(NSRect{20, 20, 40, 40}, id);
    content.addSubview(button.get());
    button->awakeFromNib();
    return *button;
  }
  NSWindow window;
  NSView content{NSRect{0, 0, 200, 100}};
  std::unique_ptr<MacImageButton> button;
};

struct MicCase {
  TMicMode mode;
  bool webrtc;
  const char* image;
  bool enabled;
  const char* tooltip;
};

TEST_F(ImageButtonTest, MicrophoneImagesEnabledStateAndTooltipFollowModeAndMeetingKind) {
  const MicCase cases[] = {
      {micDisabled, true, "mic_s2", false, "Microphone not available"},
      {micDisabled, false, "mic_disabled", true, "Microphone not available"},
      {micEnabled, true, "mic_s2", true, "Unmute microphone"},
      {micEnabled, false, "stdmic_default-hover", true, "Connect microphone"},
      {micMuted, false, "stdmicMute2", true, "Unmute microphone"},
      {micConnected, true, "MicrophoneGreen_s2", true, "Mute microphone"},
      {micConnected, false, "mic2", true, "Mute microphone"},
      {phone, true, "TelephonyDisconnected_s2", true, "Connect phone"},
      {phoneMuted, false, "phone_mute-connected_hover", true, "Unmute phone"},
      {phoneConnected, true, "phone_active-connected_hover", true, "Mute phone"},
      {phoneDisabled, false, "audioConference", true, "Audio conference not started"},
  };
  MacImageButton& mic = make("mic");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " webrtc " << c.webrtc);
    mic.setButtonAvailability(true);  // availability never decides for the microphone
    mic.setMicButtonMode(c.mode);
    mic.setWebrtc(c.webrtc);
    mic.initialiseImages();
    EXPECT_EQ(mic.image(), c.image);
    EXPECT_EQ(mic.alternateImage(), c.image);
    EXPECT_EQ(mic.isEnabled(), c.enabled);
    EXPECT_EQ(mic.tooltipKey(), c.tooltip);
  }
}

TEST_F(ImageButtonTest, AFreshButtonIsUnavailableSoGatedButtonsComeUpDisabled) {
  struct Case {
    const char* id;
    const char* image;
    bool enabledWhenUnavailable;
    const char* tipUnavailable;
  };
  const Case cases[] = {
      {"screenshare", "screenshare_s2", false, "Share not available"},
      {"camera", "camera_s2", false, "Video feed not available"},
      {"raiseHand", "raisedHands_s2", false, "RaiseHandNotAvailable"},
      {"notifications", "notifications_s2", true, "Notifications"},
      {"minimize", "minimize_s2", true, "Minimize"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    MacImageButton& b = make(c.id);
    EXPECT_FALSE(b.getButtonAvailability());
    EXPECT_EQ(b.image(), c.image);
    EXPECT_EQ(b.isEnabled(), c.enabledWhenUnavailable);
    EXPECT_EQ(b.tooltipKey(), c.tipUnavailable);
    b.setButtonAvailability(true);
    b.initialiseImages();
    EXPECT_TRUE(b.isEnabled());
  }
  MacImageButton& camera = make("camera");
  camera.setVideoMode(true);
  camera.initialiseImages();
  EXPECT_EQ(camera.image(), "CameraGreen_s2");
}

TEST_F(ImageButtonTest, BrightImagesChangeOnlyTheNormalImageAndNothingInGatewayMeetings) {
  MacImageButton& chat = make("chat");
  ASSERT_TRUE(chat.getWebrtc());  // set when woken
  chat.setBrightImages();
  EXPECT_EQ(chat.image(), "chat_s2");
  chat.setWebrtc(false);
  chat.setBrightImages();
  EXPECT_EQ(chat.image(), "chat2");
  EXPECT_EQ(chat.alternateImage(), "chat_s2");
}

TEST_F(ImageButtonTest, HoverPaintsAndOpensTheTooltipUnlessAGatedButtonIsUnavailable) {
  MacImageButton& chat = make("chat");
  NSPointer pointer(window);
  pointer.moveTo({40, 40});
  // Unavailable: the tooltip opens with its unavailable text, the colour stays, the state is off.
  ASSERT_NE(chat.attachedWindow(), nullptr);
  EXPECT_EQ(window.childWindows().size(), 1u);
  EXPECT_EQ(chat.layerBackgroundColor(), kWakeGrey);
  EXPECT_EQ(chat.state(), NSControlStateValueOff);
  pointer.leave();
  EXPECT_EQ(chat.attachedWindow(), nullptr);
  EXPECT_TRUE(window.childWindows().empty());

  chat.setButtonAvailability(true);
  chat.initialiseImages();
  pointer.moveTo({40, 40});
  EXPECT_EQ(chat.layerBackgroundColor(), kHoverGrey);
  const NSAttachedWindow* tip = chat.attachedWindow();
  ASSERT_NE(tip, nullptr);
  // The arrow points down at the top centre of the button.
  EXPECT_DOUBLE_EQ(tip->point().x, 40);
  EXPECT_DOUBLE_EQ(tip->point().y, 60);
  EXPECT_EQ(tip->windowBackgroundColor, kPopoverGrey);
  expectNear(NSWindowRenderer::render(window).colorAt(40, 40), kHoverGrey);
  pointer.leave();
  EXPECT_EQ(chat.layerBackgroundColor(), kRestingGrey);

  // A button that is on keeps its background.
  chat.setState(NSControlStateValueOn);
  chat.setLayerBackgroundColor(kSelectedGrey);
  pointer.moveTo({40, 40});
  pointer.leave();
  EXPECT_EQ(chat.layerBackgroundColor(), kSelectedGrey);
}

TEST_F(ImageButtonTest, ANotificationDotShowsOnlyForACountOnAnAvailableButton) {
  MacImageButton& hand = make("raiseHand");
  NSView dot;
  hand.setNotificationCount(3);
  hand.setNotificationDot(&dot);
  EXPECT_TRUE(dot.isHidden());  // unavailable
  hand.setButtonAvailability(true);
  hand.setNotificationDot(&dot);
  EXPECT_FALSE(dot.isHidden());
  hand.setNotificationCount(0);
  hand.setNotificationDot(&dot);
  EXPECT_TRUE(dot.isHidden());
}

TEST_F(ImageButtonTest, StopIsRedWithItsIconAndLabelAndStaysRedAfterStateChanges) {
  MacImageButton& stop = make("stop");
  EXPECT_EQ(stop.layerBackgroundColor(), kStopRed);
  EXPECT_DOUBLE_EQ(stop.cornerRadius(), 16);
  ASSERT_EQ(stop.subviews().size(), 2u);  // icon, then label
  EXPECT_EQ(stop.subviews()[0]->frame(), (NSRect{8, 8, 16, 16}));
  EXPECT_EQ(stop.subviews()[1]->frame(), (NSRect{29, 8, 63, 15}));
  EXPECT_FALSE(stop.subviews()[1]->acceptsHits());
  stop.setLayerBackgroundColor(kRestingGrey);
  stop.setState(NSControlStateValueOn);
  NSMainQueue::main().runPending();  // the repaint is queued for the main queue
  EXPECT_EQ(stop.layerBackgroundColor(), kStopRed);
}

// The stop and resume layouts by language: Russian and Portuguese have their own frames, a
// translation wider than the key's own text gets the wide frame, any other the default one.
TEST_F(ImageButtonTest, TheLabelFrameFollowsTheLanguageAndTheTranslationsWidth) {
  quenth::testpeers::TempDirectory folder("imagebutton");
  const fs::path resources = folder.Path() / "Velnor Quenth.app" / "Contents" / "Resources";
  fs::create_directories(folder.Path() / "Velnor Quenth.app" / "Contents" / "MacOS");
  const auto writeTable = [&](const char* language, const char* json) {
    fs::create_directories(resources / (std::string(language) + ".lproj"));
    std::ofstream(resources / (std::string(language) + ".lproj") / NSStringTables::kTableFile) << json;
  };
  writeTable("de",
             R"({"Stop sharing": "Bildschirmfreigabe beenden", "Resume sharing": "Bildschirmfreigabe fortsetzen"})");
  writeTable("fr", R"({"Stop sharing": "Stop", "Resume sharing": "Reprise"})");
  const fs::path executable = folder.Path() / "Velnor Quenth.app" / "Contents" / "MacOS" / "cefquenth";
  NSBundle::overrideExecutablePathForTesting(executable.string());
  NSStringTables::forgetForTesting();
  const char* before = std::getenv("LC_ALL");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  const struct {
    const char* locale;
    const char* id;
    NSRect icon;
    NSRect label;
    double fontSize;
  } cases[] = {
      {"pt_BR.UTF-8", "stop", {0, 8, 16, 16}, {23, -2, 130, 17}, 11},
      {"ru_RU.UTF-8", "stop", {8, 8, 16, 16}, {40, -2, 75, 17}, 8},
      {"de_DE.UTF-8", "stop", {8, 8, 16, 16}, {40, -2, 75, 17}, 12},
      {"fr_FR.UTF-8", "stop", {8, 8, 16, 16}, {29, 8, 63, 15}, 12},
      {"C", "stop", {8, 8, 16, 16}, {29, 8, 63, 15}, 12},
      {"pt_BR.UTF-8", "resume", {8, 2, 32, 32}, {40, -2, 130, 17}, 13},
      {"ru_RU.UTF-8", "resume", {8, 2, 32, 32}, {40, -2, 96, 17}, 10},
      {"de_DE.UTF-8", "resume", {8, 2, 32, 32}, {40, -2, 96, 17}, 14},
      {"fr_FR.UTF-8", "resume", {8, 2, 32, 32}, {46, 8, 96, 18}, 14},
      {"C", "resume", {8, 2, 32, 32}, {46, 8, 96, 18}, 14},
  };
  for (const auto& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    MacImageButton& made = make(c.id);
    ASSERT_EQ(made.subviews().size(), 2u) << c.locale << " " << c.id;
    EXPECT_EQ(made.subviews()[0]->frame(), c.icon) << c.locale << " " << c.id;
    EXPECT_EQ(made.subviews()[1]->frame(), c.label) << c.locale << " " << c.id;
    const auto* label = dynamic_cast<const ButtonsTextControl*>(made.subviews()[1]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font.size, c.fontSize) << c.locale << " " << c.id;
  }
  if (saved) {
    setenv("LC_ALL", saved->c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  NSBundle::overrideExecutablePathForTesting("");
  NSStringTables::forgetForTesting();
}
}  // namespace
