// The page's own audio on WebKitGTK under a private X server and a private PulseAudio daemon: a
// client that takes the page's audio gets it as 48 kHz two-plane packets and nothing of it reaches
// the speakers; without an audio handler the page plays to the speakers; a closed browser's
// recording ends and its sink goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "audiodevices/testing/PulseDaemon.h"
#include "audiodevices/testing/ToneMeasure.h"
#include "include/cef_app.h"
#include "include/cef_audio_handler.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "page_server.h"
#include "src/private_display.h"
#include "src/webkit/webkit_engine.h"
#include "src/webkit/webkit_browser.h"
#include "ui_wait.h"

namespace cef_internal {
namespace {

constexpr int kToneHz = 1000;
// The page may play once the participant touched it (a key).
constexpr char kTonePage[] =
    "<script>var audio = new AudioContext(); var tone = audio.createOscillator(); tone.frequency.value = 1000;"
    "tone.connect(audio.destination); tone.start();"
    "document.addEventListener('keydown', function() { audio.resume(); });</script>";

CPulseDaemon* g_pulse = nullptr;

// A key pressed and released on the browser's view.
void TypeKey(CefRefPtr<CefBrowser> browser) {
  auto* webkit = dynamic_cast<WebKitBrowser*>(browser.get());
  ASSERT_NE(webkit, nullptr);
  GtkWidget* view = GTK_WIDGET(webkit->view());
  gtk_widget_grab_focus(view);
  static guint32 time = 0;
  for (GdkEventType kind : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(kind);
    event->key.window = gtk_widget_get_window(view);
    if (event->key.window) g_object_ref(event->key.window);
    event->key.keyval = GDK_KEY_space;
    event->key.time = ++time;
    event->key.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// The daemon first: the engine's processes take its address from the environment.
class PageAudioEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    pulse_ = std::make_unique<CPulseDaemon>(std::vector<std::string>{"module-null-sink sink_name=speakers"});
    std::string error;
    ASSERT_TRUE(pulse_->start(&error)) << error;
    ASSERT_EQ(pulse_->pactl({"set-default-sink", "speakers"}).exit_code, 0);
    g_pulse = pulse_.get();
    display_ = PrivateDisplay::Start(error);
    ASSERT_TRUE(display_) << error;
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    UseWebKitEngine(true);
    static char program[] = "cef_webkit_audio_tests";
    static char* argv[] = {program, nullptr};
    CefSettings settings;
    settings.browser_subprocess_path = CEF_TEST_WEBEXT;
    ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), settings, nullptr, nullptr));
  }
  void TearDown() override {
    CefShutdown();
    UseWebKitEngine(false);
    g_pulse = nullptr;
    pulse_.reset();
  }

 private:
  std::unique_ptr<CPulseDaemon> pulse_;
  std::unique_ptr<PrivateDisplay> display_;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new PageAudioEnvironment);

class AudioClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler, public CefAudioHandler {
 public:
  explicit AudioClient(bool takesAudio) : takes_audio_(takesAudio) {}
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefAudioHandler> GetAudioHandler() override { return takes_audio_ ? this : nullptr; }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browser_ = browser; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { closed_ = true; }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) override { loaded_ = true; }

  // The tap's thread.
  void OnAudioStreamStarted(CefRefPtr<CefBrowser> browser, const CefAudioParameters& params, int channels) override {
    std::lock_guard lock(mu_);
    std::ostringstream line;
    line << "started " << params.sample_rate << " " << channels << " " << params.frames_per_buffer << " "
         << (browser.get() == browser_.get());
    events_.push_back(line.str());
    stream_frames_ = 0;
  }
  void OnAudioStreamPacket(CefRefPtr<CefBrowser>, const float** data, int frames, int64_t pts) override {
    std::lock_guard lock(mu_);
    if (pts != stream_frames_ * 1000 / 48000) wrong_pts_ = true;
    frames_ += frames;
    stream_frames_ += frames;
    for (int i = 0; i < frames; ++i) {
      left_.push_back(static_cast<int16_t>(std::lround(std::clamp(data[0][i], -1.0f, 1.0f) * 32767)));
      if (data[0][i] != data[1][i]) planes_differ_ = true;
    }
  }
  void OnAudioStreamStopped(CefRefPtr<CefBrowser>) override {
    std::lock_guard lock(mu_);
    events_.push_back("stopped");
  }
  void OnAudioStreamError(CefRefPtr<CefBrowser>, const CefString& message) override {
    std::lock_guard lock(mu_);
    events_.push_back("error " + message.ToString());
  }

  int64_t frames() {
    std::lock_guard lock(mu_);
    return frames_;
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // The last `count` samples of the first plane.
  std::vector<int16_t> lastSamples(size_t count) {
    std::lock_guard lock(mu_);
    return std::vector<int16_t>(left_.end() - static_cast<std::ptrdiff_t>(std::min(count, left_.size())), left_.end());
  }
  bool wrongPts() {
    std::lock_guard lock(mu_);
    return wrong_pts_;
  }
  bool planesDiffer() {
    std::lock_guard lock(mu_);
    return planes_differ_;
  }

  CefRefPtr<CefBrowser> browser_;
  bool closed_ = false;
  bool loaded_ = false;

 private:
  const bool takes_audio_;
  std::mutex mu_;
  std::vector<std::string> events_;
  std::vector<int16_t> left_;
  int64_t frames_ = 0;
  int64_t stream_frames_ = 0;
  bool wrong_pts_ = false;
  bool planes_differ_ = false;
  IMPLEMENT_REFCOUNTING(AudioClient);
};

// "index name" of the sinks and "sink" of every stream playing, from the daemon.
std::vector<std::string> Lines(const std::string& what) {
  const auto result = g_pulse->pactl({"list", "short", what});
  std::vector<std::string> lines;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}
std::string Field(const std::string& line, int n) {
  std::istringstream in(line);
  std::string field;
  for (int i = 0; i <= n; ++i) std::getline(in, field, '\t');
  return field;
}
// The sink index of every stream that plays now.
std::vector<std::string> StreamSinks() {
  std::vector<std::string> sinks;
  for (const auto& line : Lines("sink-inputs")) sinks.push_back(Field(line, 1));
  return sinks;
}
std::string SinkIndex(const std::string& prefix) {
  for (const auto& line : Lines("sinks")) {
    if (Field(line, 1).rfind(prefix, 0) == 0) return Field(line, 0);
  }
  return "";
}

TEST(PageAudio, APagesAudioReachesTheClientsHandlerInsteadOfTheSpeakers) {
  ASSERT_NE(g_pulse, nullptr);
  PageServer server({{"/tone.html", kTonePage}});
  const std::string speakers = SinkIndex("speakers");
  ASSERT_FALSE(speakers.empty());

  // Without an audio handler the page plays to the speakers.
  {
    CefRefPtr<AudioClient> plain = new AudioClient(false);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), plain.get(), server.Url("/tone.html"),
                                              CefBrowserSettings(), nullptr, nullptr));
    ASSERT_TRUE(RunUntilPolled([&] { return plain->loaded_; }));
    TypeKey(plain->browser_);
    ASSERT_TRUE(RunUntilPolled([&] { return StreamSinks() == std::vector<std::string>{speakers}; }))
        << g_pulse->pactl({"list", "sink-inputs"}).output;
    EXPECT_EQ(SinkIndex("quenth_page_audio"), "");
    plain->browser_->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(RunUntilPolled([&] { return plain->closed_ && StreamSinks().empty(); }));
  }

  CefRefPtr<AudioClient> client = new AudioClient(true);
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client.get(), server.Url("/tone.html"),
                                            CefBrowserSettings(), nullptr, nullptr));
  ASSERT_TRUE(RunUntilPolled([&] { return client->loaded_; }));
  TypeKey(client->browser_);
  constexpr int64_t kHalfSecond = 24000;
  ASSERT_TRUE(RunUntilPolled([&] { return client->frames() >= 2 * kHalfSecond; })) << client->frames();
  const std::string tap = SinkIndex("quenth_page_audio");
  ASSERT_FALSE(tap.empty());
  EXPECT_EQ(StreamSinks(), std::vector<std::string>{tap}) << "the page's stream plays into the tap only";
  // The page's stream may restart (a context that resumes makes a new one): each is started and
  // stopped in turn.
  const auto inTurn = [](const std::vector<std::string>& events) {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i] != (i % 2 == 0 ? "started 48000 2 480 1" : "stopped")) return false;
    }
    return !events.empty();
  };
  EXPECT_TRUE(inTurn(client->events())) << ::testing::PrintToString(client->events());
  EXPECT_FALSE(client->wrongPts()) << "a packet's time follows the frames of its stream before it";
  EXPECT_FALSE(client->planesDiffer()) << "a mono tone fills both planes alike";
  const auto samples = client->lastSamples(kHalfSecond);
  EXPECT_NEAR(audiotesting::DominantHz(samples, 48000, 200, 4000), kToneHz, 5);
  EXPECT_GT(audiotesting::Rms(samples), 1000);

  client->browser_->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(RunUntilPolled([&] { return client->closed_; }));
  EXPECT_TRUE(inTurn(client->events()) && client->events().back() == "stopped")
      << ::testing::PrintToString(client->events());
  EXPECT_EQ(SinkIndex("quenth_page_audio"), "") << "the tap's sink goes with the browser";
}

}  // namespace
}  // namespace cef_internal
