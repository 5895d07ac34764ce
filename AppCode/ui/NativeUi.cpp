#include "ui/NativeUi.h"

#include "appkit/NSMainQueue.h"
#include "appkitgtk/GtkWindowServer.h"
#include "ui/CMacToastManager.h"
#include "ui/MacPaletteWindowController.h"
#include "ui/MacUpdateWindowDialog.h"
#include "ui/UiServices.h"

#include "include/cef_task.h"

namespace {
// Drains the toolkit's main queue on the engine's UI thread, its clock following the delays.
class DrainMainQueue : public CefTask {
 public:
  explicit DrainMainQueue(int64_t dueMs) : dueMs_(dueMs) {}
  void Execute() override { NSMainQueue::main().advanceTo(dueMs_); }

 private:
  int64_t dueMs_;
  IMPLEMENT_REFCOUNTING(DrainMainQueue);
};
}  // namespace

void installNativeUiFactories(std::function<CefRefPtr<CefBrowser>()> firstBrowser, bool onScreen) {
  if (onScreen) GtkWindowServer::install(GtkWindowServer::Options{.engineHandlesAreGtkWindows = true});
  NSMainQueue::main().setWakeHook([](int64_t dueMs, int64_t delayMs) {
    CefPostDelayedTask(TID_UI, new DrainMainQueue(dueMs), delayMs);
  });
  TUiFactories factories;
  factories.palette = [](const std::string& nib) -> std::shared_ptr<PaletteWindowController> {
    return std::make_shared<MacPaletteWindowController>(nib);
  };
  factories.toastManager = []() -> std::unique_ptr<MacToastManager> { return std::make_unique<CMacToastManager>(); };
  factories.updateDialog = [](const std::string&) -> std::shared_ptr<UpdateWindowDialog> {
    return std::make_shared<MacUpdateWindowDialog>(TUpdateDialogKind::small);
  };
  factories.noUpdate = [](const std::string&) -> std::shared_ptr<NoUpdateAvailableController> {
    return std::make_shared<MacNoUpdateAvailableController>();
  };
  setUiFactories(std::move(factories));
  setUpdateRequestBrowser(std::move(firstBrowser));
}
