// The screen capture engine as the screen-camera extension drives it, and the receiver of what
// it captures.
#pragma once

#include "media_screen/ScreenRect.h"

#include "app_base/Geometry.h"
#include "audio_base/Buffer.h"
#include "bridge_media/MediaMessages.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One frame or encoded payload for the page, reused from frame to frame; the consumer keeps its
// own reference while it hands it over.
using TScreenPageBuffer = std::shared_ptr<CBuffer<std::byte>>;

class IScreenCameraConsumer {
 public:
  virtual ~IScreenCameraConsumer() = default;
  virtual bool needCompressor(int cameraId) const = 0;
  // Lets go of a frame that waits for the page in handleRawBitmap; later frames are let go at
  // once until resumeCallbacks.
  virtual void cancelPendingCallbacks(int cameraId) = 0;
  virtual void resumeCallbacks(int cameraId) = 0;
  // May block until the page has taken the frame or callbacks are cancelled. `pixels` holds
  // size.cx x 4 x size.cy bytes, R, G, B, A, top row first.
  virtual void handleRawBitmap(int cameraId, CSize size, TScreenPageBuffer pixels, NsQuenth::CursorState cursor) = 0;
  // The frame for the gateway client: R, G, B, A rows of size.cx x 4 bytes, top row first.
  virtual bool handleRawFrame(CSize size, std::pair<std::byte*, size_t> pixels) = 0;
  virtual void handleCompressedData(int cameraId, bool keyFrame, TScreenPageBuffer data) = 0;
  virtual void handleCanvasReset(int cameraId) = 0;
  // "stop": the system ended the share.
  virtual void handleCameraEvent(int cameraId, std::string_view event) = 0;
  // 16-bit mono samples at 48000 Hz.
  virtual void handleScAudioBuffer(std::pair<std::byte*, size_t> samples) = 0;

  // The page's allow list and deny list of application names.
  std::vector<std::wstring> whitelist;
  std::vector<std::wstring> blacklist;
};

// The participant's displays: their number and each one's size and rectangle (global, the main
// display first at 0, 0), asked of the desktop at each call, so a display plugged in counts.
class IScreenDetails {
 public:
  virtual ~IScreenDetails() = default;
  virtual size_t screenCount() = 0;
  virtual std::optional<CSize> screenResolution(size_t index) = 0;
  virtual std::optional<CRect> screenRect(size_t index) = 0;
  // The session's displays (XRandR's monitors through the desktop layer); none when the session
  // has no display.
  static std::shared_ptr<IScreenDetails> getScreenDetails();
};

class IScreenCamera {
 public:
  virtual ~IScreenCamera() = default;
  virtual bool initialized() const = 0;
  virtual CSize captureDimension() const = 0;
  virtual void setConsumer(IScreenCameraConsumer* consumer) = 0;
  virtual bool setCompressorParameters(TVideoCodec codec, int bandwidth, int keyFrameInterval, int quality) = 0;
  virtual bool needCompressorChanged() = 0;
  virtual bool setTargetStreamId(const std::string& id) = 0;
  virtual std::string getTargetStreamId() const = 0;
  virtual bool start(int fps) = 0;
  virtual bool stop() = 0;
  virtual bool pause(bool pause) = 0;
  virtual void setDisplayCursorImageFlag(bool draw) = 0;
  virtual bool getDisplayCursorImageFlag() const = 0;
  virtual void setWantLoopbackImage(bool want) = 0;
  virtual bool getWantLoopbackImage() const = 0;
  // The remote controller's pointer, as fractions of the shared display.
  virtual bool onMouseMove(double x, double y) = 0;
  virtual bool onMouseDown(double x, double y) = 0;
  virtual bool onMouseUp(double x, double y) = 0;
  virtual bool onRightMouseDown(double x, double y) = 0;
  virtual bool onRightMouseUp(double x, double y) = 0;
  virtual bool onCenterMouseDown(double x, double y) = 0;
  virtual bool onCenterMouseUp(double x, double y) = 0;
  // The page's key codes.
  virtual bool onKeyDown(int keyCode) = 0;
  virtual bool onKeyUp(int keyCode) = 0;
  virtual bool pasteText(std::wstring&& text) = 0;
  virtual bool setControllerInfo(bool controller, std::wstring name) = 0;
  virtual void calculateCaptureDimension() = 0;
  virtual bool setCursorMsgProps(const std::string& name, std::chrono::milliseconds interval) = 0;
  virtual std::pair<std::string, std::chrono::milliseconds> getCursorMsgProps() const = 0;
  virtual bool setOutputResolution(CSize size) = 0;
  virtual void pauseLoopBack(bool pause) = 0;
  virtual void enableSmartCrop() = 0;
};
