// Handler of the "ScreenCameraManager" and "ScreenCamera" extensions: the page shapes and opens
// the screen-share dialog, makes the screen camera from its result, starts, pauses and stops it,
// passes remote-control input to it, and, as its consumer, takes its frames (paced by the page),
// canvas resets and events, or routes its raw frames and system audio to the gateway. This base
// class dispatches the page's calls and delivers to the page; the platform form
// (MacScreenCameraManagerJsExtHandler) owns the screen camera and acts on it.
//
// Threads: Execute, the delivery tasks and the application's calls on the renderer thread; the
// consumer operations on the screen camera's capture threads. The table lock guards the callback
// table and the routes; it is never held while the camera, the page or a route is called, nor
// together with a delivery's lock.
#pragma once

#include "extensions/ArrayBufferReleaser.h"
#include "extensions/CaptureRoutes.h"
#include "extensions/ExtensionTypes.h"
#include "extensions/JsExtHandler.h"
#include "extensions/PacedFrameDelivery.h"
#include "extensions/ScreenShareHost.h"

#include "media_audio/IMicrophone.h"
#include "media_screen/IScreenCamera.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CQuenthApp;

// "Screen", "Windows", "Applications", "SecureDesktop" (exact); anything else is the screen.
NsQuenth::CaptureType stringToShareType(std::wstring name);
// Comma-separated names, trimmed, sorted, without duplicates; whether there is any entry.
bool stringToVector(const std::wstring& text, std::vector<std::wstring>& names);

class CScreenCameraManagerJsExtHandler : public CJsExtHandler, public IScreenCameraConsumer, public IMicrophoneConsumer {
 public:
  static constexpr const wchar_t* kOwnApplicationName = L"Velnor Quenth";
  // Capture-type bits of the dialog request.
  static constexpr int kNoScreen = 1;
  static constexpr int kNoApplications = 2;
  static constexpr int kNoWindows = 4;
  static constexpr std::chrono::milliseconds kMaxCursorMsgInterval{5000};

  static CScreenCameraManagerJsExtHandler* createScreenCameraManagerJsExtHandler(CQuenthApp* app);

  struct TScreenShareDialogCallbackInfo {
    CefRefPtr<CefTaskRunner> taskRunner;
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefV8Value> function;
  };

  // What the application gives the handler once it has made it.
  void setScreenShareHost(IScreenShareHost* host) { host_ = host; }
  void setCaptureRoutes(std::shared_ptr<ICaptureRoutes> routes);
  // Makes the screen camera with its manager for initScreenCamFromDlgResult.
  void setScreenShareSessionFactory(TScreenShareSessionFactory factory) { sessionFactory_ = std::move(factory); }

  // The platform operations; all but the two empty ones are the platform form's.
  virtual bool stopScreenCamera(int camId) = 0;
  virtual void pauseLoopBack(bool) {}
  virtual bool pauseScreenCamera(int camId, bool paused) = 0;
  virtual void enableSmartCrop(int) {}
  virtual bool showShareDialog(bool offerOptimizeOption, bool engineScreenShare, bool thirdFlag) = 0;
  virtual bool closeShareDialog() = 0;
  virtual bool startScreenCamera(int camId, int frameRate) = 0;
  virtual int initScreenCamFromDlgResult(bool bitmapOnly, bool gateway) = 0;
  virtual bool enableAudioSharing() = 0;
  virtual CSize getScreenCameraDimension(int camId) const = 0;
  virtual bool setOutputDimension(int camId, CSize size) = 0;
  virtual bool setCompressorParams(int camId, TVideoCodec codec, int bandwidth, int keyFrameInterval, int quality) = 0;
  virtual bool setCompressedDataHandler(int camId) = 0;
  virtual bool setTargetStreamId(int camId, const std::string& id) = 0;
  virtual std::string getTargetStreamId(int camId) const = 0;
  virtual bool getDisplayCursorImageFlag(int camId) const = 0;
  virtual bool setDisplayCursorImageFlag(int camId, bool show) = 0;
  virtual bool getWantLoopbackImage(int camId) const = 0;
  virtual bool setWantLoopbackImage(int camId, bool want) = 0;
  // Remote-control pointer input, as fractions of the shared area.
  virtual bool onMouseMove(int camId, double x, double y) = 0;
  virtual bool onMouseDown(int camId, double x, double y) = 0;
  virtual bool onMouseUp(int camId, double x, double y) = 0;
  virtual bool onRightMouseDown(int camId, double x, double y) = 0;
  virtual bool onRightMouseUp(int camId, double x, double y) = 0;
  virtual bool onCenterMouseDown(int camId, double x, double y) = 0;
  virtual bool onCenterMouseUp(int camId, double x, double y) = 0;
  virtual bool onKeyDown(int camId, int keyCode) = 0;
  virtual bool onKeyUp(int camId, int keyCode) = 0;
  virtual bool pasteText(int camId, std::wstring text) = 0;
  virtual bool setControllerInfo(int camId, bool controlling, std::wstring name) = 0;
  virtual bool setCursorMsgProps(int camId, std::string name, std::chrono::milliseconds interval) = 0;
  virtual std::pair<std::string, std::chrono::milliseconds> getCursorMsgProps(int camId) const = 0;

  // The dialog's result for the page's pending callback (renderer thread).
  void execShareDialogCallback(NsQuenth::CaptureType type, bool fullScreen, bool shareSystemAudio, bool optimizeForVideo,
                               bool engineScreenShare);
  bool getShareTypeState(NsQuenth::CaptureType type) const;
  bool pauseDisabled() const { return pauseDisabled_; }
  bool gatewayMode() const { return gatewayMode_; }

  // IScreenCameraConsumer, as the base delivers to the page (the platform form adds the gateway's
  // two).
  bool needCompressor(int camId) const override;
  void cancelPendingCallbacks(int camId) override;
  void resumeCallbacks(int camId) override;
  void handleRawBitmap(int camId, CSize size, TScreenPageBuffer pixels, NsQuenth::CursorState cursor) override;
  void handleCompressedData(int camId, bool keyFrame, TScreenPageBuffer data) override;
  void handleCanvasReset(int camId) override;
  void handleCameraEvent(int camId, std::string_view event) override;

  // Frames produced, delivered to the page and dropped for the camId.
  TDeliveryCounts deliveryCounts(int camId) const;

 protected:
  struct TScreenCameraCallbacks {
    std::shared_ptr<CPacedFrameDelivery> delivery = std::make_shared<CPacedFrameDelivery>();
    // The page's functions, null where it gave none (renderer thread only).
    CefRefPtr<CefV8Value> rawBitmap;
    CefRefPtr<CefV8Value> compressedData;
    CefRefPtr<CefV8Value> canvasReset;
    CefRefPtr<CefV8Value> event;
    std::atomic<bool> wantsCompressed{false};
  };

  explicit CScreenCameraManagerJsExtHandler(CQuenthApp* app) : app_(app) { addFunctions(); }

  std::shared_ptr<TScreenCameraCallbacks> callbacks(int camId) const;
  std::shared_ptr<ICaptureRoutes> routes() const;
  IScreenShareHost* host() const { return host_; }
  // The camera's size for a canvas reset (capture threads); 0 x 0 without an initialised camera.
  virtual std::optional<CSize> canvasSize() const = 0;
  // Renderer thread: sends the dialog request with the lists and the capture types to leave out.
  bool requestShareDialog(bool offerOptimizeOption, bool engineScreenShare, bool thirdFlag);

  CQuenthApp* const app_;
  std::atomic<bool> gatewayMode_{false};
  TScreenShareSessionFactory sessionFactory_;

 private:
  void addFunctions();
  void addManagerFunctions();
  void addShareSettingFunctions();
  void addCameraFunctions();
  void addRemoteControlFunctions();
  // Hands a copy of the bytes to `call` on the renderer thread, at the page's pace.
  using CopyCall = std::function<bool(const CefRefPtr<CArrayBufferReleaser>&)>;
  void deliver(TScreenCameraCallbacks& record, const char* operation, const TScreenPageBuffer& bytes, CopyCall call);
  // Posts one call of a page function of the camera without waiting for it.
  void post(const char* operation, const std::shared_ptr<TScreenCameraCallbacks>& record,
            CefRefPtr<CefV8Value> TScreenCameraCallbacks::*slot, std::function<CefV8ValueList()> arguments);

  IScreenShareHost* host_ = nullptr;
  std::shared_ptr<IScreenDetails> screenDetails_;  // none without a display
  std::optional<TScreenShareDialogCallbackInfo> pendingDialog_;
  std::map<NsQuenth::CaptureType, bool> shareTypeStates_;
  bool pauseDisabled_ = false;
  mutable std::mutex tablesMutex_;
  std::map<int, std::shared_ptr<TScreenCameraCallbacks>> callbacks_;
  std::shared_ptr<ICaptureRoutes> routes_;
  IMPLEMENT_REFCOUNTING(CScreenCameraManagerJsExtHandler);
};
