// The PalettePanel extension from a page on WebKit: the palette messages the browser process
// receives, the state read back, and the clicks and volume changes the page is called with. The
// handler and its host live in the web process; the probe's commands reach them there.
#include "WebKitHandlerPage.h"

#include <tuple>

class PalettePanelExtensionTest : public WebKitHandlerPage {
 protected:
  std::string call(const std::string& code) { return eval("quenthApp.PalettePanel." + code); }
};

TEST_F(PalettePanelExtensionTest, ShowOpensTheFullPaletteInTheCurrentModeAndHideClosesIt) {
  EXPECT_EQ(call("visible()"), "boolean false");
  EXPECT_EQ(call("setMode('miniPalette')"), "boolean true");
  command("webRtc", 1);
  EXPECT_EQ(call("show(true)"), "boolean true");
  EXPECT_EQ(call("visible()"), "boolean true");
  EXPECT_EQ(command("paletteVisible"), "true");
  EXPECT_EQ(call("show(false)"), "boolean false");
  EXPECT_EQ(call("visible()"), "boolean false");
  // Hidden already: closing is asked for again.
  EXPECT_EQ(call("show(false)"), "boolean false");
  ASSERT_EQ(receivedNames(), (std::vector<std::string>{"setPaletteMode", "showPalette", "closePaletteIfVisible",
                                                       "closePaletteIfVisible"}));
  auto show = received("showPalette")[0].arguments;
  ASSERT_EQ(show->GetSize(), 2u);
  EXPECT_EQ(show->GetString(0).ToString(), "fullPalette");
  EXPECT_EQ(show->GetType(1), VTYPE_BOOL);
  EXPECT_TRUE(show->GetBool(1));
  EXPECT_EQ(received("closePaletteIfVisible")[0].arguments->GetSize(), 0u);
}

TEST_F(PalettePanelExtensionTest, FormsAndMicrophoneStatesByName) {
  const std::tuple<const char*, int, const char*> forms[] = {
      {"annotatePalette", 1, "annotatePalette"}, {"switchPalette", 3, "switchPalette"}, {"miniPalette", 2, "miniPalette"},
      {"MiniPalette", 0, "fullPalette"},         {"", 0, "fullPalette"},                 {"fullPalette", 0, "fullPalette"}};
  for (const auto& [name, value, stored] : forms) {
    clearReceived();
    EXPECT_EQ(call(std::string("setMode('") + name + "')"), "boolean true");
    ASSERT_EQ(received("setPaletteMode").size(), 1u) << name;
    EXPECT_EQ(received("setPaletteMode")[0].arguments->GetInt(0), value) << name;
    EXPECT_EQ(call("getMode()"), std::string("string \"") + stored + "\"") << name;
  }
  const std::pair<const char*, const char*> states[] = {
      {"micMuted", "micMuted"}, {"phoneDisabled", "phoneDisabled"}, {"micDisabled", "micDisabled"}, {"muted", "micEnabled"}};
  for (const auto& [name, sent] : states) {
    clearReceived();
    EXPECT_EQ(call(std::string("setMicMode('") + name + "')"), "boolean true");
    ASSERT_EQ(received("setMicMode").size(), 1u) << name;
    EXPECT_EQ(received("setMicMode")[0].arguments->GetString(0).ToString(), sent) << name;
  }
}

TEST_F(PalettePanelExtensionTest, EnabledButtonsAreKeptUntilThePaletteCloses) {
  EXPECT_EQ(call("getBtnEnabled('chat')"), "boolean false");
  EXPECT_EQ(call("setBtnEnabled('chat', true)"), "boolean true");
  EXPECT_EQ(call("setBtnEnabled('video', false)"), "boolean true");
  EXPECT_EQ(call("getBtnEnabled('chat')"), "boolean true");
  EXPECT_EQ(call("getBtnEnabled('video')"), "boolean false");
  // Unknown names are the button "none": stored under it and sent without a name.
  EXPECT_EQ(call("setBtnEnabled('speaker', true)"), "boolean true");
  EXPECT_EQ(call("getBtnEnabled('whatever')"), "boolean true");
  auto enable = received("enableButton");
  ASSERT_EQ(enable.size(), 3u);
  EXPECT_EQ(enable[0].arguments->GetString(0).ToString(), "chat");
  EXPECT_TRUE(enable[0].arguments->GetBool(1));
  EXPECT_FALSE(enable[1].arguments->GetBool(1));
  EXPECT_EQ(enable[2].arguments->GetString(0).ToString(), "");
  call("show(false)");
  EXPECT_EQ(call("getBtnEnabled('chat')"), "boolean false");
  EXPECT_EQ(call("getBtnEnabled('whatever')"), "boolean false");
}

TEST_F(PalettePanelExtensionTest, CountsArePassedOnNotKept) {
  EXPECT_EQ(call("setNewNotification('chat', 3)"), "boolean true");
  EXPECT_EQ(call("getNewNotification('chat')"), "number 0");
  EXPECT_EQ(call("setNewRaiseHand('raiseHand', 2)"), "boolean true");
  EXPECT_EQ(call("getNewRaiseHand('raiseHand')"), "number 0");
  EXPECT_EQ(call("setMicVolume(80)"), "boolean false");
  auto note = received("setButtonNotification");
  ASSERT_EQ(note.size(), 1u);
  EXPECT_EQ(note[0].arguments->GetString(0).ToString(), "chat");
  EXPECT_EQ(note[0].arguments->GetInt(1), 3);
  auto hand = received("setRaiseHandNotification");
  ASSERT_EQ(hand.size(), 1u);
  EXPECT_EQ(hand[0].arguments->GetString(0).ToString(), "raiseHand");
  EXPECT_EQ(hand[0].arguments->GetInt(1), 2);
  EXPECT_EQ(command("paletteRectWidth", 100, 100), "0");  // no palette window in a renderer
}

TEST_F(PalettePanelExtensionTest, ClicksAndVolumeReachTheRegisteredFunctions) {
  run("quenthApp.PalettePanel.setBtnClickHandler(function (b) { quenthApp.probe.report('click ' + b); });");
  EXPECT_EQ(call("setBtnClickHandler(5)"), "boolean false");  // the earlier one stays
  EXPECT_EQ(call("setVolumeChangedHandler(function (v) { quenthApp.probe.report('volume ' + v); })"), "boolean true");
  clearReports();
  // From another thread of the web process: the page hears nothing until its own thread runs.
  EXPECT_EQ(command("paletteEventsFromAThread"), "0");
  EXPECT_EQ(reports(), (std::vector<std::string>{"click chat", "click ", "volume 42"}));
  EXPECT_TRUE(received().empty());
}

TEST_F(PalettePanelExtensionTest, WrongCallsSendNothing) {
  const std::pair<const char*, const char*> calls[] = {
      {"show('yes')", "boolean false"},
      {"show()", "boolean false"},
      {"setMode(2)", "boolean false"},
      {"setMicMode()", "boolean false"},
      {"setBtnEnabled('chat')", "boolean false"},
      {"setBtnEnabled(3, true)", "boolean false"},
      {"setNewNotification('chat', 1.5)", "boolean false"},
      {"setNewRaiseHand('raiseHand')", "boolean false"},
      {"getBtnEnabled()", "boolean false"},
      {"getNewNotification()", "number 0"},
  };
  for (const auto& [code, result] : calls) EXPECT_EQ(call(code), result) << code;
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(call("visible()"), "boolean false");
  const std::string log = logText();
  for (const char* name : {"show", "setMode", "setMicMode", "setBtnEnabled", "setNewNotification", "setNewRaiseHand",
                           "getBtnEnabled", "getNewNotification"}) {
    EXPECT_NE(log.find(std::string(name) + " ignored: expected arguments"), std::string::npos) << name;
  }
}
