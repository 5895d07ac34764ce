// Handler of the "cameraMgr" and "cameraInternal" extensions: the page lists and opens cameras,
// takes their frames for its preview (paced by the page) and publishes them; as the cameras'
// output handler it sends their encoded video to the meeting connection's streams, or their raw
// frames to the gateway.
//
// Threads: Execute and the delivery tasks on the renderer thread; the output handler's operations
// on the cameras' capture threads (cancelPendingCallbacks on the thread that stops a camera).
// The table lock guards the three tables and the routes; it is never held while a camera, the
// page or a route is called, nor together with a delivery's lock.
#pragma once

#include "extensions/CaptureRoutes.h"
#include "extensions/JsExtHandler.h"
#include "extensions/PacedFrameDelivery.h"

#include "media_camera/CameraManager.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class CQuenthApp;

class CCameraMgrJsExtHandler : public CJsExtHandler, public ICameraOutHandler {
 public:
  explicit CCameraMgrJsExtHandler(CQuenthApp* app);
  ~CCameraMgrJsExtHandler() override;

  // Lets stopped cameras go before the call is dispatched.
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

  // Lets go of the cameras the page opened without stopping them (the meeting connection went).
  void clearPendingCamera();
  void setCaptureRoutes(std::shared_ptr<ICaptureRoutes> routes);

  // ICameraOutHandler
  void cancelPendingCallbacks(int cameraIndex) override;
  // False for a camera that is not in the table or has no bitmap record.
  bool handleRawBitmap(int cameraIndex, CSize size, TCameraPageBuffer pixels) override;
  // Always true.
  bool handleRawFrame(CSize size, std::pair<std::byte*, size_t> frame) override;
  bool sendDataToNetStream(const std::string& streamId, const CBuffer<std::byte>& data,
                           std::chrono::milliseconds timestamp) override;

  // Frames produced, delivered to the page and dropped for that camera index (zeros when the
  // page never set a bitmap handler for it).
  TDeliveryCounts deliveryCounts(int cameraIndex) const;

 private:
  struct TCallbackDetails {
    std::shared_ptr<CPacedFrameDelivery> delivery = std::make_shared<CPacedFrameDelivery>();
    // Renderer thread only.
    CefRefPtr<CefV8Value> callback;
  };

  void addManagerFunctions();
  void addCameraFunctions();
  std::shared_ptr<ICamera> camera(int cameraIndex) const;
  std::shared_ptr<TCallbackDetails> details(int cameraIndex) const;
  std::shared_ptr<ICaptureRoutes> routes() const;
  void dropStoppedCameras();
  bool deliverBitmap(int cameraIndex, CSize size, const TCameraPageBuffer& pixels);

  [[maybe_unused]] CQuenthApp* const app_;
  const std::shared_ptr<ICameraManager> manager_;
  mutable std::mutex tablesMutex_;
  std::map<int, std::shared_ptr<ICamera>> cameras_;
  std::map<int, std::shared_ptr<ICamera>> stopping_;
  std::map<int, std::shared_ptr<TCallbackDetails>> callbacks_;
  std::shared_ptr<ICaptureRoutes> routes_;
  std::atomic<bool> gatewayMode_{false};
  std::atomic<bool> gatewayVideoStarted_{false};
  bool retryMode_ = false;
  IMPLEMENT_REFCOUNTING(CCameraMgrJsExtHandler);
};
