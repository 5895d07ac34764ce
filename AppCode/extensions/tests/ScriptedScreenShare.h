// A screen share that a test scripts: an engine that records the calls made to it and delivers
// frames on a capture thread of its own, as the real engine does (resume on start, cancel first
// thing in stop and pause, the thread joined by stop), and the session that owns it.
#pragma once

#include "extensions/ScreenShareSession.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CScriptedScreenCamera : public IScreenCamera {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 200;

  ~CScriptedScreenCamera() override;
  bool initialized() const override { return true; }
  CSize captureDimension() const override { return CSize(kWidth, kHeight); }
  void setConsumer(IScreenCameraConsumer* consumer) override { consumer_ = consumer; }
  bool setCompressorParameters(TVideoCodec codec, int bandwidth, int keyFrameInterval, int quality) override;
  bool needCompressorChanged() override;
  bool setTargetStreamId(const std::string& id) override;
  std::string getTargetStreamId() const override;
  bool start(int fps) override;
  bool stop() override;
  bool pause(bool pause) override;
  void setDisplayCursorImageFlag(bool draw) override { cursorImage_ = draw; }
  bool getDisplayCursorImageFlag() const override { return cursorImage_; }
  void setWantLoopbackImage(bool) override {}
  bool getWantLoopbackImage() const override { return false; }
  bool onMouseMove(double x, double y) override { return record("onMouseMove", x, y); }
  bool onMouseDown(double x, double y) override { return record("onMouseDown", x, y); }
  bool onMouseUp(double x, double y) override { return record("onMouseUp", x, y); }
  bool onRightMouseDown(double x, double y) override { return record("onRightMouseDown", x, y); }
  bool onRightMouseUp(double x, double y) override { return record("onRightMouseUp", x, y); }
  bool onCenterMouseDown(double x, double y) override { return record("onCenterMouseDown", x, y); }
  bool onCenterMouseUp(double x, double y) override { return record("onCenterMouseUp", x, y); }
  bool onKeyDown(int keyCode) override;
  bool onKeyUp(int keyCode) override;
  bool pasteText(std::wstring&& text) override;
  bool setControllerInfo(bool controller, std::wstring name) override;
  void calculateCaptureDimension() override {}
  bool setCursorMsgProps(const std::string& name, std::chrono::milliseconds interval) override;
  std::pair<std::string, std::chrono::milliseconds> getCursorMsgProps() const override;
  bool setOutputResolution(CSize size) override;
  void pauseLoopBack(bool) override {}
  void enableSmartCrop() override {}

  // Runs `frames` deliveries on the capture thread (started by start): bitmaps, or, when the
  // consumer needs a compressor, encoded frames; then a raw gateway frame and system audio.
  void produce(int frames);
  // Whether the capture thread has handed over all it was asked to.
  bool produced() const;
  IScreenCameraConsumer* consumer() const { return consumer_; }
  std::vector<std::string> calls() const;
  int startedFps() const { return startedFps_; }

 private:
  bool record(const std::string& call);
  bool record(const std::string& call, double x, double y);
  void captureLoop();

  std::atomic<IScreenCameraConsumer*> consumer_{nullptr};
  std::atomic<bool> cursorImage_{false};
  std::atomic<int> startedFps_{0};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::string> calls_;
  std::string targetStreamId_;
  std::pair<std::string, std::chrono::milliseconds> cursorProps_;
  int toProduce_ = 0;
  bool running_ = false;
  std::thread capture_;
};

// The share the handler is given, and what the handler asked of it.
class CScriptedScreenShare : public IScreenShareSession {
 public:
  struct TLog {
    std::mutex mutex;
    std::vector<std::string> calls;
    CScriptedScreenCamera* camera = nullptr;  // while the share exists
  };
  explicit CScriptedScreenShare(std::shared_ptr<TLog> log, bool bitmapOnly, bool gateway);
  ~CScriptedScreenShare() override;

  IScreenCamera& camera() override { return camera_; }
  void prepare(IScreenCameraConsumer* consumer, const std::vector<std::wstring>& allowList,
               const std::vector<std::wstring>& denyList) override;
  void applyDialogResult(const TScreenShareDialogResult& result) override;
  void applyEngineShareResult(const TScreenShareDialogResult& result) override;
  void setGatewayMode(bool gateway) override { note("setGatewayMode " + std::to_string(gateway)); }
  void setUseCefSS(bool engine) override { note("setUseCefSS " + std::to_string(engine)); }
  void enableAudioSharing() override { note("enableAudioSharing"); }

 private:
  void note(const std::string& call);
  std::shared_ptr<TLog> log_;
  CScriptedScreenCamera camera_;
};
