// Test doubles of what the screen capture engine talks to: a consumer that keeps copies of what
// it is given, and an application whose palette state tests set and whose stream sends are
// recorded (or passed on). Tests wait on them for frames, never on time.
#pragma once

#include "media_screen/IScreenCamera.h"
#include "media_screen/IScreenCameraApp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CRecordingScreenConsumer : public IScreenCameraConsumer {
 public:
  static constexpr std::chrono::seconds kWait{30};

  struct TFrame {
    CSize size;
    std::vector<uint8_t> pixels;  // R, G, B, A rows of size.cx x 4 bytes
    NsQuenth::CursorState cursor;
    // The colour of a pixel.
    std::vector<uint8_t> at(long x, long y) const;
  };
  struct TCompressed {
    bool keyFrame;
    std::vector<uint8_t> data;
  };

  bool needCompressor(int) const override { return wantCompressed.load(); }
  void cancelPendingCallbacks(int) override { cancels.fetch_add(1); }
  void resumeCallbacks(int) override { resumes.fetch_add(1); }
  void handleRawBitmap(int cameraId, CSize size, TScreenPageBuffer pixels, NsQuenth::CursorState cursor) override;
  bool handleRawFrame(CSize size, std::pair<std::byte*, size_t> pixels) override;
  void handleCompressedData(int cameraId, bool keyFrame, TScreenPageBuffer data) override;
  void handleCanvasReset(int) override {}
  void handleCameraEvent(int, std::string_view event) override;
  void handleScAudioBuffer(std::pair<std::byte*, size_t>) override {}

  // Waits until at least `count` bitmaps (raw frames, compressed frames) arrived.
  bool waitForBitmaps(size_t count);
  bool waitForRawFrames(size_t count);
  bool waitForCompressed(size_t count);
  size_t bitmapCount() const;
  TFrame lastBitmap() const;
  TFrame lastRawFrame() const;
  std::vector<TCompressed> compressed() const;
  std::vector<std::string> events() const;

  std::atomic<bool> wantCompressed{false};
  std::atomic<int> cancels{0};
  std::atomic<int> resumes{0};

 private:
  bool waitFor(const std::function<bool()>& done);
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t bitmaps_ = 0;
  size_t rawFrames_ = 0;
  std::optional<TFrame> lastBitmap_;
  std::optional<TFrame> lastRawFrame_;
  std::vector<TCompressed> compressed_;
  std::vector<std::string> events_;
};

class CScreenCameraAppStub : public IScreenCameraApp {
 public:
  struct TVideo {
    std::string streamId;
    std::vector<uint8_t> payload;
    std::chrono::milliseconds timestamp;
  };
  struct TCommand {
    std::string streamId;
    std::string name;
    Json::Value params;
  };
  using VideoSink = std::function<bool(const std::string&, const CBuffer<std::byte>&, std::chrono::milliseconds)>;
  using CommandSink = std::function<bool(const std::string&, const std::string&, Json::Value&&)>;

  bool hasWindowHandler() const override { return windowHandler.load(); }
  bool hasPalettePanel() const override { return palettePanel.load(); }
  bool inPaletteMode() const override { return paletteMode.load(); }
  bool paletteVisible() const override { return visible.load(); }
  int activePaletteIcon() const override { return icon.load(); }
  std::optional<SRECT> fullPaletteRect() const override;
  bool sendVideoDataToStream(const std::string& streamId, const CBuffer<std::byte>& data,
                             std::chrono::milliseconds timestamp) override;
  bool sendCommandToStream(const std::string& streamId, const std::string& command, Json::Value&& params) override;

  void setPaletteRect(std::optional<SRECT> rect);
  // Passes video and commands on as well (to a real connection); set before the capture starts.
  void forwardTo(VideoSink video, CommandSink commands);
  bool waitForVideos(size_t count);
  bool waitForCommands(size_t count);
  std::vector<TVideo> videos() const;
  std::vector<TCommand> commands() const;

  std::atomic<bool> windowHandler{false};
  std::atomic<bool> palettePanel{false};
  std::atomic<bool> paletteMode{false};
  std::atomic<bool> visible{false};
  std::atomic<int> icon{14};

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<SRECT> paletteRect_;
  VideoSink sink_;
  CommandSink commandSink_;
  std::vector<TVideo> videos_;
  std::vector<TCommand> commands_;
};
