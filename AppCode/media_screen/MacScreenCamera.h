// The screen capture engine: captures one display (or, in a Windows or Applications share, the
// chosen windows composed on that display's rectangle) and delivers each frame as a raw bitmap
// for the page with the pointer state, as VP6 video for the page or a published stream, or as a
// raw frame for the gateway, plus cursor messages on the published stream.
//
// Threads: the caller's thread (the renderer's, through the extension handler) makes every
// IScreenCamera call; one capture thread per start ("ScreenCapture") runs the loop, the
// conversion and the encoder, and so calls the consumer and the stream sends. Locks, outermost
// first: the encoder lock, the window-list lock, the geometry lock; the state, pointer and
// remote-control locks are never held while another of ours is taken. The desktop layer's own
// lock comes after all of them. No lock is held while the consumer or the application is called.
#pragma once

#include "media_screen/DesktopWindowInfo.h"
#include "media_screen/IScreenCamera.h"
#include "media_screen/IScreenCameraApp.h"
#include "media_screen/ScreenDataBlock.h"
#include "media_screen/ScreenRect.h"
#include "media_screen/ScreenRemoteControl.h"

#include "media/CaptureType.h"

#include "bridge_videocodecs/VideoEncoder.h"
#include "desktop/Desktop.h"
#include "include/cef_browser.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class MacScreenCameraManager;

class CScreenCamera : public IScreenCamera, public NsQuenth::ICompressorConsumer {
 public:
  enum TState : int32_t {
    kIdle = 0,
    kReady = 1,
    kRunning = 2,
    kPausing = 3,
    kPaused = 4,
    kStopping = 5,
    kStopped = 6,
  };

  static constexpr int kDefaultFrameRate = 10;
  static constexpr std::chrono::milliseconds kDefaultFrameInterval{100};
  // After a key frame or a frame above this size sent to a stream the loop waits longer.
  static constexpr size_t kLargeFrameBytes = 50000;
  static constexpr std::chrono::milliseconds kSleepAfterLargeFrame{500};
  // Time of each interval left for the capture itself, and the least a bitmap-only loop sleeps.
  static constexpr std::chrono::milliseconds kCaptureAllowance{100};
  static constexpr std::chrono::milliseconds kMinBitmapOnlySleep{100};
  static constexpr std::chrono::milliseconds kDefaultCursorMsgInterval{500};
  static constexpr const char* kDefaultCursorMsgName = "handleCursorDataMessage";
  static constexpr size_t kBitmapAlignment = 2048;
  static constexpr size_t kBitmapBytesPerPixel = 4;
  static constexpr int kTileHeight = 64;
  static constexpr int kWideTileWidth = 128;
  static constexpr int kNarrowTileWidth = 64;
  static constexpr int kWideTileMinWidth = 512;
  // Owner name of the application's own windows, left out of frames while the palette shows.
  static constexpr const char* kOwnApplicationName = "Velnor Quenth";

  // Without an application object the engine stays Idle and never captures.
  CScreenCamera(IScreenCameraApp* app, bool bitmapOnly, bool gatewayMode);
  ~CScreenCamera() override;
  CScreenCamera(const CScreenCamera&) = delete;
  CScreenCamera& operator=(const CScreenCamera&) = delete;

  bool initialized() const override { return state_.load() != kIdle; }
  CSize captureDimension() const override;
  void setConsumer(IScreenCameraConsumer* consumer) override { consumer_.store(consumer); }
  bool setCompressorParameters(TVideoCodec codec, int bandwidth, int keyFrameInterval, int quality) override;
  bool needCompressorChanged() override;
  bool setTargetStreamId(const std::string& id) override;
  std::string getTargetStreamId() const override;
  bool start(int fps) override;
  bool stop() override;
  bool pause(bool pause) override;
  void setDisplayCursorImageFlag(bool draw) override { displayCursor_.store(draw); }
  bool getDisplayCursorImageFlag() const override { return displayCursor_.load(); }
  void setWantLoopbackImage(bool) override {}
  bool getWantLoopbackImage() const override;
  bool onMouseMove(double x, double y) override;
  bool onMouseDown(double x, double y) override;
  bool onMouseUp(double x, double y) override;
  bool onRightMouseDown(double x, double y) override;
  bool onRightMouseUp(double x, double y) override;
  bool onCenterMouseDown(double x, double y) override;
  bool onCenterMouseUp(double x, double y) override;
  bool onKeyDown(int keyCode) override;
  bool onKeyUp(int keyCode) override;
  bool pasteText(std::wstring&& text) override { return !text.empty(); }
  bool setControllerInfo(bool controller, std::wstring name) override;
  // Whether the page has given a remote controller the screen (setControllerInfo).
  bool controllerAllowed() const {
    std::lock_guard lock(pointerMutex_);
    return controller_;
  }
  void calculateCaptureDimension() override {}
  bool setCursorMsgProps(const std::string& name, std::chrono::milliseconds interval) override;
  std::pair<std::string, std::chrono::milliseconds> getCursorMsgProps() const override;
  bool setOutputResolution(CSize size) override;
  void pauseLoopBack(bool) override {}
  void enableSmartCrop() override {}

  // The encoder's consumer; capture thread, inside compressFrame.
  bool handleCompressedData(bool keyFrame, const CBuffer<std::byte>& data, std::chrono::milliseconds timestamp) override;
  // True while the left mouse button is down.
  virtual bool DoingWindowResize();
  // Acquires and delivers one frame (capture thread).
  virtual void PullFrame();
  // Sets the capture rectangle from the share source and reports its size.
  virtual void GetSourceImageSize(long* width, long* height, bool);
  // Re-creates the bitmap for the current capture rectangle; Stopping when it cannot be made.
  virtual void SyncSourceImageSize();

  // The share source: a copy of the entry, or a default (display) entry for none.
  void SetScreenShareSource(const DesktopWindowInfo* source);
  DesktopWindowInfo shareSource() const;
  desktop::DisplayId shareSourceDisplay() const;
  void setCameraManager(MacScreenCameraManager* manager) { manager_ = manager; }
  MacScreenCameraManager* cameraManager() const { return manager_; }
  void setUseCefSS(bool want);
  bool useCefSS() const { return useCefSS_.load(); }
  void setCaptureType(NsQuenth::CaptureType type) { captureType_.store(type); }
  NsQuenth::CaptureType captureType() const { return captureType_.load(); }
  void setGatewayMode(bool gateway) { gatewayMode_.store(gateway); }
  bool gatewayMode() const { return gatewayMode_.load(); }
  bool bitmapOnly() const { return bitmapOnly_; }
  TState state() const { return state_.load(); }
  // Running, Pausing or Paused.
  bool capturing() const;
  IScreenCameraConsumer* consumer() const { return consumer_.load(); }
  IScreenCameraApp* application() const { return app_; }
  int frameRate() const { return frameRate_.load(); }
  std::chrono::milliseconds frameInterval() const { return frameInterval_.load(); }

  NsQuenth::CursorState GetCursorState();
  // The last pointer position read for a frame, global.
  desktop::Point lastMousePosition() const;
  void setLastMousePosition(const desktop::Point& position);
  void drawCursor();
  // 1 for the main (or only) display, else its position in the display list, 1-based.
  int GetSharedMonitor() const;
  void PaintRegion(const SRECT& region);
  void PaintRegionWithCG(const SRECT& region);
  void PaintRegionByWindow(const SRECT& region, const std::vector<desktop::WindowNumber>& windows);
  void ShadeOutRegion(const SRECT& region, bool, bool);
  void FillRegion(const SRECT& region, const uint8_t rgba[4]);
  static bool SetupBlocks(long width, long height, long rowPadding, ScreenDataBlockList*& list);
  // How long the loop sleeps after a frame that took `elapsed`, given what went to a stream last.
  static std::chrono::milliseconds SleepAfterFrame(bool bitmapOnly, std::chrono::milliseconds interval,
                                                   std::chrono::milliseconds elapsed, bool lastKeyFrame,
                                                   size_t lastSize);
  bool CreateBits(int width, int height);

  // The chosen windows and applications, and the lists built from them for every frame.
  int GetSelectedWindows(DesktopWindowList& list, const std::vector<int>& selection, int type);
  void GetSelectedApplications(ApplicationList& list, const std::vector<int>& selection);
  void ClearDesiredWindowInfoList();
  void ClearDesiredApplicationInfoList();
  bool CreateCurrentWindowList(bool includeMinimized, bool);
  bool guessWindowID(DesktopWindowInfo* entry);
  void CreateCurrentMenuList();
  void EnumerateAppMenus(const desktop::AxRef& application);
  void CheckForOverlappingMenus(const SRECT& region);
  bool SharingFocusedWindow();
  void ShowAndBringSharedWindowsToFront();
  void clearWindowIdsResolved();
  // Copies of the lists, for the remote controller's hit test and for tests.
  DesktopWindowList desiredWindows() const;
  ApplicationList desiredApplications() const;
  DesktopWindowList currentWindowList() const;
  DesktopWindowList sharedWindowList() const;
  MenuList menuList() const;
  // Whether a shared window of the current window list, or a menu of the menu list, is `element`.
  bool isSharedWindowElement(const desktop::AxRef& element) const;
  bool isMenuElement(const desktop::AxRef& element) const;
  // Whether the pointer lies in a shared window of the current window list.
  bool pointInSharedWindow(int64_t x, int64_t y) const;

  // System sound: made by the installed factory before the start.
  void enableAudioSharing();
  bool audioSharingEnabled() const { return audioCapture_ != nullptr; }

  // The meeting browser a browser-side engine reports to.
  CefRefPtr<CefBrowser> browser;

 protected:
  void setState(TState state);
  // The frame's bitmap, R, G, B, A rows of width x 4 bytes, top row first (capture thread).
  uint8_t* bitmapBits() const { return bits_; }

 private:
  struct TCursorMessage;
  void captureThreadBody();
  void captureLoop();
  std::chrono::milliseconds sleepAfterFrame(std::chrono::steady_clock::time_point t0) const;
  bool waitWhilePaused();
  void freeCaptureResources();
  bool wantsCompressor() const;
  // With the encoder lock held: a new encoder for frames of `size`, replacing the old one.
  void createEncoderLocked(CSize size, bool consumerWants);
  void prepareEncoderForCapture(CSize size);
  void compressFrame(CSize size);
  void paintWindowShare(const SRECT& region);
  void paintScreenShare(const SRECT& region);
  void blankPalette();
  void sendCursorMessage(const NsQuenth::CursorState& cursor);
  bool frameStillFits() const;
  void drawImage(const desktop::RgbaImage& image, const SRECT& at);
  // Converts a global rectangle to bitmap coordinates, clipped to the bitmap.
  bool toBitmap(const SRECT& r, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const;
  // The remote controller, made by the installed factory on first use; none without one.
  IScreenRemoteControl* remoteControl();
  // Once per engine: a controller that has stopped is not started again.
  void stopRemoteControl();
  void walkMenus(const desktop::AxRef& application, MenuList& into);
  bool guessWindowIDLocked(DesktopWindowInfo& entry);
  void walkWindowChildren(const desktop::AxRef& window, desktop::Pid pid, bool shared, DesktopWindowList& into);

  std::shared_ptr<desktop::IDesktop> desktop_;
  IScreenCameraApp* const app_;
  std::atomic<IScreenCameraConsumer*> consumer_{nullptr};
  MacScreenCameraManager* manager_ = nullptr;
  const bool bitmapOnly_;
  std::atomic<bool> gatewayMode_;
  std::atomic<bool> useCefSS_{false};
  std::atomic<NsQuenth::CaptureType> captureType_{NsQuenth::kScreen};
  std::atomic<bool> displayCursor_{false};
  bool controller_ = false;
  std::wstring controllerName_;

  // Geometry lock: the share source, the capture rectangle and the display bounds.
  mutable std::mutex geometryMutex_;
  DesktopWindowInfo shareSource_;
  SRECT captureRect_;
  SRECT displayBounds_;
  CSize outputResolution_;

  std::atomic<int> frameRate_{kDefaultFrameRate};
  std::atomic<std::chrono::milliseconds> frameInterval_{kDefaultFrameInterval};

  // Capture thread only (made before the loop, freed by stop after the join).
  std::unique_ptr<uint8_t[]> bitsStorage_;
  uint8_t* bits_ = nullptr;
  int bitsWidth_ = 0;
  int bitsHeight_ = 0;
  size_t rowLength_ = 0;
  std::unique_ptr<uint8_t[]> frame24_;
  size_t frame24Size_ = 0;
  TScreenPageBuffer loopbackBuffer_;
  TScreenPageBuffer compressedBuffer_;
  ScreenDataBlockList* tiles_ = nullptr;
  SRECT bitsRect_;  // the capture rectangle the bitmap was made for

  // Encoder lock: the encoder, its parameters and the target stream.
  mutable std::recursive_mutex encoderMutex_;
  std::unique_ptr<NsQuenth::IVideoEncoder> encoder_;
  TVideoCodec codec_ = kVideoNone;
  bool parametersSet_ = false;
  NsQuenth::TVideoEncoderSettings settings_;
  std::atomic<bool> deleteEncoder_{false};
  std::string targetStreamId_;
  // What the encoder delivered during one compressFrame, sent once the lock is released.
  struct TPendingPayload {
    bool keyFrame = false;
    std::chrono::milliseconds timestamp{0};
    std::string streamId;
  };
  std::optional<TPendingPayload> pending_;
  CBuffer<std::byte> pendingData_{0};
  // Capture thread: the last frame sent to a stream.
  size_t lastSentSize_ = 0;
  bool lastSentKeyFrame_ = false;

  // Pointer.
  mutable std::mutex pointerMutex_;
  desktop::Point lastMouse_;
  int16_t lastInsideX_ = 0;
  int16_t lastInsideY_ = 0;
  std::string cursorMsgName_ = kDefaultCursorMsgName;
  std::chrono::milliseconds cursorMsgInterval_ = kDefaultCursorMsgInterval;
  std::optional<std::chrono::steady_clock::time_point> lastCursorMsg_;
  NsQuenth::CursorState lastCursorSent_{0, 0, -1, false, true};

  // Life cycle.
  std::atomic<TState> state_;
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  std::thread captureThread_;
  std::unique_ptr<IScreenRemoteControl> remoteControl_;
  bool remoteControlTried_ = false;
  bool remoteControlStopped_ = false;
  std::mutex remoteControlMutex_;
  std::unique_ptr<IScreenAudioCapture> audioCapture_;

  // Window-list lock: everything the Windows and Applications shares keep.
  mutable std::mutex windowListMutex_;
  DesktopWindowList desiredWindows_;
  ApplicationList desiredApplications_;
  DesktopWindowList currentWindowList_;
  std::vector<desktop::WindowInfo> onScreenWindows_;
  DesktopWindowList sharedWindowList_;
  bool windowIdsKnown_ = false;
  MenuList menuList_;
};
