// The offline recorder against real peers: ffprobe and ffmpeg read the movies it writes.
#include "RecorderDoubles.h"

#include "audio_base/testing/Tones.h"
#include "mac/NSWindow.h"
#include "offline_recorder/MovieWriter.h"
#include "offline_recorder/OfflineRecorder.h"
#include "offline_recorder/WindowModelSource.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;
using quenth::testpeers::RunProgram;
using namespace std::chrono_literals;

namespace {
constexpr uint32_t kFps = 10;
constexpr uint32_t kWidth = 320, kHeight = 240;

// "key=value" lines of ffprobe, the last value of each key per section kept in order.
std::vector<std::map<std::string, std::string>> probeSections(const std::string& output) {
  std::vector<std::map<std::string, std::string>> sections;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("[/", 0) == 0) continue;
    if (!line.empty() && line[0] == '[') {
      sections.emplace_back();
      continue;
    }
    const auto eq = line.find('=');
    if (eq != std::string::npos && !sections.empty()) sections.back()[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return sections;
}

class OfflineRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSScreen::setMainScreenForTesting(NSRect{0, 0, 1440, 875});
    hooks.window = &window;
    hooks.audio = &tap;
    hooks.completed = [this](const std::string& size, const std::string& file, uint32_t fps) {
      std::lock_guard lock(mutex);
      completions.push_back({size, file, fps});
      done.notify_all();
    };
    hooks.fitWindow = [this](bool maximize, int w, int h) { fits.push_back({maximize, w, h}); };
  }
  struct Completion {
    std::string size, file;
    uint32_t fps;
  };
  struct Fit {
    bool maximize;
    int width, height;
  };
  Completion waitForCompletion(size_t count) {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return completions.size() >= count; });
    return completions[count - 1];
  }
  RecorderParameter params(uint32_t fps = kFps) {
    RecorderParameter p;
    p.width = kWidth;
    p.height = kHeight;
    p.frameRate = fps;
    return p;
  }
  quenth::testpeers::TempDirectory dir{"recorder"};
  FakeWindowSource window;
  ToneAudioTap tap;
  TRecorderHooks hooks;
  std::mutex mutex;
  std::condition_variable done;
  std::vector<Completion> completions;
  std::vector<Fit> fits;
};

TEST_F(OfflineRecorderTest, RecordsAQuickTimeMovieThatFfprobeReadsWithoutThePause) {
  CMacOfflineRecorder recorder(hooks);
  const std::string path = (dir.Path() / "rec.mov").string();
  ASSERT_TRUE(recorder.initialize(params(), path, false));
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_FALSE(fits[0].maximize);
  recorder.start();
  window.waitForCaptures(15);
  recorder.pause(true);
  const auto pausedAt = std::chrono::steady_clock::now();
  const int capturedBeforePause = window.captures();
  const size_t audioBeforePause = tap.delivered();
  std::this_thread::sleep_for(600ms);  // the length of the pause, not a wait for an event
  EXPECT_LE(window.captures(), capturedBeforePause + 1);
  EXPECT_EQ(tap.delivered(), audioBeforePause);
  const auto resumedAt = std::chrono::steady_clock::now();
  recorder.pause(false);
  window.waitForCaptures(window.captures() + 15);
  const auto stoppedAt = std::chrono::steady_clock::now();
  recorder.stop(false);
  const Completion c = waitForCompletion(1);
  const double unpaused =
      std::chrono::duration<double>((pausedAt - window.firstCapture()) + (stoppedAt - resumedAt)).count();

  EXPECT_EQ(c.file, path);
  EXPECT_EQ(c.fps, kFps);
  EXPECT_NE(c.size.find("MB"), std::string::npos);
  auto probe = RunProgram({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-show_entries",
                           "format_tags=major_brand:stream=codec_name,width,height,sample_rate,channels,nb_read_frames,"
                           "duration,start_time",
                           path},
                          60s);
  ASSERT_EQ(probe.exit_code, 0) << probe.Describe();
  auto sections = probeSections(probe.output);
  ASSERT_EQ(sections.size(), 3u) << probe.output;  // two streams and the format
  std::map<std::string, std::string> video = sections[0], audio = sections[1];
  if (video["codec_name"] != "h264") std::swap(video, audio);
  EXPECT_EQ(sections[2]["TAG:major_brand"], "qt  ");
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["width"], std::to_string(kWidth));
  EXPECT_EQ(video["height"], std::to_string(kHeight));
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "48000");
  EXPECT_EQ(audio["channels"], "1");
  EXPECT_NEAR(std::stod(video["start_time"]), 0, 0.05);
  const double frames = std::stod(video["nb_read_frames"]);
  EXPECT_NEAR(frames, unpaused * kFps, unpaused * kFps * 0.1 + 1) << unpaused;
  EXPECT_NEAR(std::stod(audio["duration"]), unpaused, 0.2);

  auto check = RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"}, 60s);
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(check.errors, "");

  // The tone played while recording is in the audio.
  const std::string raw = (dir.Path() / "audio.raw").string();
  auto decode = RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "48000", raw}, 60s);
  ASSERT_EQ(decode.exit_code, 0) << decode.Describe();
  std::ifstream in(raw, std::ios::binary);
  std::vector<int16_t> samples((fs::file_size(raw)) / 2);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  ASSERT_GT(samples.size(), 48000u / 2);
  const auto middle = audio_testing::toDouble(samples.data() + 4800, 24000);
  EXPECT_NEAR(audio_testing::strongestFrequency(middle, 48000, 200, 4000, 10), ToneAudioTap::kFrequency, 20);
}

// Frames exactly a period apart, as the recorder times them at best: a player that counts in
// frames of the movie's rate sees each at a time of its own.
TEST_F(OfflineRecorderTest, FramesAPeriodApartKeepTheirOwnTimesInAFrameCountingPlayer) {
  const std::string path = (dir.Path() / "periods.mov").string();
  CMovieWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path, 64, 48, 15, error)) << error;
  TRecorderImage image{64, 48, std::vector<uint8_t>(64 * 48 * 4, 0x80)};
  constexpr int64_t kPeriod100ns = 666'670;  // 1/15 s in whole microseconds, as the recorder adds it
  // Periods that a busy machine stretches now and then (a fixed pattern), then frames on time.
  int64_t time = 0;
  for (int i = 0; i < 90; ++i) {
    image.pixels[0] = static_cast<uint8_t>(i);
    ASSERT_TRUE(writer.writeVideo(image, time));
    time += kPeriod100ns + (i % 7 == 3 ? 10 * (i * 7919 % 40000) : 0);
  }
  writer.finish();
  auto check = RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"}, 60s);
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(check.errors, "");
}

TEST_F(OfflineRecorderTest, NamesFollowExistingFilesAndDiscardRemovesOnlyItsOwnFile) {
  const fs::path base = dir.Path() / "rec.mov";
  std::ofstream(base) << "page's own file";
  std::ofstream(dir.Path() / "rec_1.mov") << "another";
  EXPECT_EQ(CMacOfflineRecorder::freeFileName(base.string()), (dir.Path() / "rec_2.mov").string());
  std::ofstream(dir.Path() / "rec") << "x";
  EXPECT_EQ(CMacOfflineRecorder::freeFileName((dir.Path() / "rec").string()), (dir.Path() / "rec_1.").string());

  CMacOfflineRecorder recorder(hooks);
  ASSERT_TRUE(recorder.initialize(params(), base.string(), true));
  recorder.start();
  window.waitForCaptures(3);
  recorder.stop(true);
  const Completion c = waitForCompletion(1);
  EXPECT_EQ(c.file, (dir.Path() / "rec_2.mov").string());
  EXPECT_EQ(c.size, "");
  EXPECT_FALSE(fs::exists(c.file));
  EXPECT_TRUE(fs::exists(base));
  EXPECT_TRUE(fs::exists(dir.Path() / "rec_1.mov"));
}

TEST_F(OfflineRecorderTest, RefusesRequestsItCannotRecordSafely) {
  CMacOfflineRecorder recorder(hooks);
  EXPECT_FALSE(recorder.initialize(params(0), (dir.Path() / "a.mov").string(), false));
  EXPECT_FALSE(recorder.initialize(params(), "relative/a.mov", false));
  EXPECT_FALSE(recorder.initialize(params(), (dir.Path() / ".." / "a.mov").string(), false));
  EXPECT_TRUE(fits.empty());
  RecorderParameter hd = params();
  hd.width = 1920;
  hd.height = 1080;
  NSScreen::setMainScreenForTesting(NSRect{0, 0, 1440, 870});
  ASSERT_TRUE(recorder.initialize(hd, (dir.Path() / "hd.mov").string(), false));
  EXPECT_EQ(recorder.captureWidth(), 1440);
  EXPECT_EQ(recorder.captureHeight(), 870);
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_TRUE(fits[0].maximize);
}

TEST_F(OfflineRecorderTest, CropMarginsAreFoundAndBoundedForSmallImages) {
  TRecorderImage image;
  FakeWindowSource source;
  ASSERT_TRUE(source.captureWindow(image));
  uint32_t top = 0, bottom = 0;
  CMacOfflineRecorder::calculateCropSize(image, top, bottom);
  EXPECT_EQ(top, static_cast<uint32_t>(FakeWindowSource::kTitleRows));
  EXPECT_EQ(bottom, static_cast<uint32_t>(FakeWindowSource::kBorderRows + 1));
  for (int rows : {0, 5, 11}) {
    TRecorderImage tiny{4, rows, std::vector<uint8_t>(static_cast<size_t>(4 * rows * 4), 0)};
    CMacOfflineRecorder::calculateCropSize(tiny, top, bottom);
    EXPECT_EQ(top, 10u);
    EXPECT_EQ(bottom, 10u);
  }
  // A picture without title or border (a view whose right edge is one colour) keeps its rows but
  // the scan's own; cropping to the first difference would leave none.
  TRecorderImage plain{64, 48, std::vector<uint8_t>(static_cast<size_t>(64 * 48 * 4), 0x80)};
  CMacOfflineRecorder::calculateCropSize(plain, top, bottom);
  EXPECT_EQ(top, 10u);
  EXPECT_EQ(bottom, 10u);
}

TEST_F(OfflineRecorderTest, AWindowThatCannotBeCapturedEndsTheRecordingWithAFile) {
  window.fail = true;
  CMacOfflineRecorder recorder(hooks);
  ASSERT_TRUE(recorder.initialize(params(), (dir.Path() / "none.mov").string(), false));
  recorder.start();
  const Completion c = waitForCompletion(1);
  EXPECT_TRUE(fs::exists(c.file));
}
TEST_F(OfflineRecorderTest, TheWindowModelGivesTheDrawnMeetingWindow) {
  NSWindow meeting;
  meeting.setFrame(NSRect{0, 0, 40, 30}, true);
  NSView content(NSRect{0, 0, 40, 30});
  content.setLayerBackgroundColor(NSColor{1, 0, 0, 1});
  meeting.setContentView(&content);
  NSWindow* current = &meeting;
  CWindowModelSource source([&] { return current; });
  TRecorderImage image;
  ASSERT_TRUE(source.captureWindow(image));
  ASSERT_EQ(image.width, 40);
  ASSERT_EQ(image.height, 30);
  EXPECT_EQ(image.pixels[0], 0);    // blue
  EXPECT_EQ(image.pixels[2], 255);  // red
  meeting.close();
  EXPECT_FALSE(source.captureWindow(image));
  current = nullptr;
  EXPECT_FALSE(source.captureWindow(image));
}
}  // namespace

TEST_F(OfflineRecorderTest, AStopRightAfterTheStartEndsTheRecording) {
  CMacOfflineRecorder recorder(hooks);
  for (size_t round = 1; round <= 3; ++round) {
    ASSERT_TRUE(recorder.initialize(params(), (dir.Path() / "quick.mov").string(), false));
    recorder.start();
    recorder.stop(true);
    const Completion c = waitForCompletion(round);
    EXPECT_EQ(c.size, "");
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "quick.mov"));
}
