// The Window extension from a page on WebKit: window messages the browser process receives, the
// palette-mode flags and the progress values read back. The handler and its host live in the web
// process; the probe's commands reach them there.
#include "WebKitHandlerPage.h"

class WindowExtensionTest : public WebKitHandlerPage {
 protected:
  std::string call(const std::string& code) { return eval("quenthApp.Window." + code); }
};

TEST_F(WindowExtensionTest, WindowActionsGoToTheBrowser) {
  EXPECT_EQ(call("setWindowText('Weekly – Room 1')"), "boolean true");
  EXPECT_EQ(call("setWindowDimension(1024, 768)"), "boolean true");
  EXPECT_EQ(call("maximize()"), "boolean true");
  EXPECT_EQ(call("isMaximized()"), "boolean true");
  EXPECT_EQ(call("minimize()"), "boolean true");
  EXPECT_EQ(call("isMaximized()") + call("isMinimized()"), "boolean falseboolean true");
  EXPECT_EQ(call("maximize()"), "boolean true");
  EXPECT_EQ(call("restore()"), "boolean true");  // sends nothing
  EXPECT_EQ(call("isMaximized()") + call("isMinimized()"), "boolean falseboolean false");
  EXPECT_EQ(call("cancelUpdate()"), "undefined undefined");
  // Outside a page call there is no frame to send through.
  EXPECT_EQ(command("windowFrame", 1920, 1080), "true");
  EXPECT_EQ(command("maximizeWindowFrame"), "true");
  EXPECT_EQ(receivedNames(), (std::vector<std::string>{"setWindowText", "setwindowdimension", "maximize", "minimize",
                                                       "maximize", "cancelUpdatesMsg"}));
  EXPECT_EQ(received("setWindowText")[0].arguments->GetString(0).ToString(), "Weekly – Room 1");
  auto dimension = received("setwindowdimension")[0].arguments;
  EXPECT_EQ(dimension->GetInt(0), 1024);
  EXPECT_EQ(dimension->GetInt(1), 768);
  EXPECT_EQ(received("cancelUpdatesMsg")[0].arguments->GetSize(), 0u);
}

TEST_F(WindowExtensionTest, WindowDimensionIsWhatTheBrowserAnnounced) {
  EXPECT_EQ(call("getWindowDimension()"), "object {\"cx\":0,\"cy\":0}");
  command("windowSize", 1280, 720);
  EXPECT_EQ(call("getWindowDimension()"), "object {\"cx\":1280,\"cy\":720}");
}

TEST_F(WindowExtensionTest, PaletteModeAndItsPreview) {
  EXPECT_EQ(call("canStartPalette()"), "boolean true");
  EXPECT_EQ(call("showPalette(true)"), "boolean false");  // not in palette mode: nothing sent
  EXPECT_EQ(call("setPaletteMode(false, 300, 80)"), "boolean false");
  EXPECT_EQ(call("setPaletteMode(true, 3, 2)"), "boolean true");
  EXPECT_EQ(call("inPaletteMode()"), "boolean true");
  EXPECT_EQ(command("inPaletteMode"), "true");
  EXPECT_EQ(command("isPaletteVisible"), "true");
  EXPECT_EQ(call("setPaletteMode(true, 300, 80)"), "boolean false");
  EXPECT_EQ(call("setPaletteDimension(300, 80)"), "boolean false");
  EXPECT_TRUE(received().empty());
  // Visible from the start of palette mode: showing sends nothing, each change sends once.
  EXPECT_EQ(call("showPalette(true)"), "boolean true");
  EXPECT_EQ(call("showPalette(false)"), "boolean true");
  EXPECT_EQ(call("showPalette(false)"), "boolean true");
  EXPECT_EQ(call("showPalette(true)"), "boolean true");
  EXPECT_EQ(call("showPalette(true)"), "boolean true");
  EXPECT_EQ(receivedNames(), (std::vector<std::string>{"closePalettePreviewWindow", "openPalettePreviewWindow"}));
  EXPECT_EQ(call("setPaletteMode(false, 0, 0)"), "boolean true");
  EXPECT_EQ(call("inPaletteMode()"), "boolean false");
  EXPECT_EQ(command("isPaletteVisible"), "false");
  EXPECT_EQ(call("showPalette(false)"), "boolean false");
  EXPECT_EQ(received().size(), 2u);
}

TEST_F(WindowExtensionTest, ProgressRoundTrips) {
  EXPECT_EQ(call("getMaxProgress()"), "number 100");
  EXPECT_EQ(call("getProgress()"), "number 0");
  EXPECT_EQ(call("getProgressState()"), "string \"None\"");
  EXPECT_EQ(call("setMaxProgress(250)") + call("setProgress(300)"), "boolean trueboolean true");
  EXPECT_EQ(call("getMaxProgress()") + call("getProgress()"), "number 250number 300");
  const std::pair<const char*, const char*> states[] = {
      {"paused", "Paused"}, {"NORMAL", "Normal"}, {"Indeterminate", "Indeterminate"}, {"error", "Error"},
      {"Pause", "None"},    {"", "None"}};
  for (const auto& [name, stored] : states) {
    EXPECT_EQ(call(std::string("setProgressState('") + name + "')"), "boolean true") << name;
    EXPECT_EQ(call("getProgressState()"), std::string("string \"") + stored + "\"") << name;
  }
  EXPECT_TRUE(received().empty());
}

TEST_F(WindowExtensionTest, WrongCallsChangeNothingAndSendNothing) {
  const char* calls[] = {"setWindowText()",         "setWindowText(5)",         "setWindowDimension(800)",
                         "setWindowDimension('800', 600)", "setPaletteMode(true, 300)", "setPaletteMode('on', 3, 2)",
                         "showPalette()",           "setProgress(-1)",          "setMaxProgress(1.5)",
                         "setProgressState(2)",     "setPaletteDimension()"};
  for (const char* code : calls) EXPECT_EQ(call(code), "boolean false") << code;
  EXPECT_EQ(call("inPaletteMode()"), "boolean false");
  EXPECT_EQ(call("getMaxProgress()") + call("getProgress()"), "number 100number 0");
  EXPECT_TRUE(received().empty());
  const std::string log = logText();
  for (const char* name : {"setWindowText", "setWindowDimension", "setPaletteMode", "showPalette", "setProgress",
                           "setMaxProgress", "setProgressState", "setPaletteDimension"}) {
    EXPECT_NE(log.find(std::string(name) + " ignored: expected arguments"), std::string::npos) << name;
  }
}
