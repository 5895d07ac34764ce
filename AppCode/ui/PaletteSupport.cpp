#include "ui/PaletteSupport.h"

#include "appkit/NSMainQueue.h"
#include "ui/UiServices.h"

#include "include/cef_process_message.h"

#include <algorithm>

void sendPaletteReport(TRendererMessage which, const std::string& icon) {
  if (!paletteWindowController) return;
  CefRefPtr<CefBrowser> browser = paletteWindowController->paletteBrowser();
  if (!browser) return;
  CefRefPtr<CefProcessMessage> message = makeRendererMessage(which);
  if (!message) return;
  message->GetArgumentList()->SetString(0, icon);
  if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->SendProcessMessage(PID_RENDERER, message);
}

NSWindow* meetingWindowOfBrowser() {
  if (!paletteWindowController) return nullptr;
  if (CefRefPtr<CefBrowser> browser = paletteWindowController->paletteBrowser()) {
    CefRefPtr<CefBrowserHost> host = browser->GetHost();
    if (NSView* view = NSView::viewForHandle(host ? host->GetWindowHandle() : nullptr)) {
      if (NSWindow* window = view->window()) return window;
    }
  }
  // The engine layer may give a browser no window handle: the window the palette was given.
  return paletteWindowController->paletteWindow();
}

void restoreMeetingWindowFrame(NSWindow* meeting, const PaletteWindowController& palette) {
  if (meeting == nullptr) return;
  meeting->setStyleMask(kMeetingWindowStyle);
  meeting->setFrame(NSRect{palette.xPosWindow(), palette.yPosWindow(), palette.xWidthWindow(), palette.yHeightWindow()},
                    true);
}

void removeChildWindowIfPresent(NSWindow* parent, NSWindow* child) {
  if (parent == nullptr || child == nullptr) return;
  const auto& children = parent->childWindows();
  if (std::find(children.begin(), children.end(), child) != children.end()) parent->removeChildWindow(child);
}

void releasePaletteWindowController() {
  std::shared_ptr<PaletteWindowController> released = std::move(paletteWindowController);
  paletteWindowController = nullptr;
  if (released) NSMainQueue::main().async([released] {});
}
