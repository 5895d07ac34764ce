// The page's file-open request: a sheet on the meeting window with a "Format:" pop-up.
#include "app/MacQuenthBrowserClient.h"
#include "app/PopUpButtonHandler.h"
#include "app_base/StringUtils.h"

#include "include/cef_dialog_handler.h"

#include <iterator>

std::shared_ptr<PopUpButtonHandler> g_popUpButtonHandler;

namespace {
const std::vector<std::string> kDefaultExtensions = {"jpg", "jpeg", "png", "zip", "gif", "mp3",  "mp4", "pdf",
                                                     "ppt", "pptx", "txt", "quiz", "pod", "html", "csv"};
}  // namespace

void PopUpButtonHandler::selectFormat(const NSPopUpButton& sender) {
  auto panel = openPanel.lock();
  if (!panel) return;
  if (sender.selectedIndex != 0) panel->allowedFileTypes.clear();
  else panel->allowedFileTypes = allExtensions;
}

bool MacQuenthBrowserClient::OnFileDialog(CefRefPtr<CefBrowser>, cef_file_dialog_mode_t mode, const CefString&,
                                          const CefString&, const std::vector<CefString>&,
                                          const std::vector<CefString>& acceptExtensions,
                                          const std::vector<CefString>& acceptDescriptions,
                                          CefRefPtr<CefFileDialogCallback> callback) {
  if (mode != FILE_DIALOG_OPEN || !callback) return false;
  NSWindow* window = mainWindow();
  auto panel = NSOpenPanel::openPanel();
  panel->canChooseFiles = true;
  panel->canChooseDirectories = false;
  panel->allowsMultipleSelection = false;
  panel->accessoryViewDisclosed = true;

  std::vector<std::string> extensions;
  for (const auto& entry : acceptExtensions) {
    std::vector<std::string> pieces;
    std::string text = entry.ToString();
    size_t start = 0;
    for (size_t semi = text.find(';'); ; semi = text.find(';', start)) {
      pieces.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    for (auto& piece : pieces) {
      if (!piece.empty() && piece.front() == '.') piece.erase(0, 1);
      if (!piece.empty()) extensions.push_back(piece);
    }
  }
  if (extensions.empty()) extensions = kDefaultExtensions;
  panel->allowedFileTypes = extensions;

  std::string patterns;
  for (const auto& extension : extensions) patterns += (patterns.empty() ? "" : ", ") + std::string("*.") + extension;
  std::string firstTitle = patterns;
  if (acceptDescriptions.size() == 1 && !acceptDescriptions[0].empty()) {
    firstTitle = acceptDescriptions[0].ToString() + " (" + patterns + ")";
  }
  auto accessory = std::make_shared<NSAccessoryView>();
  accessory->frame = NSRect{0, 0, 400, 32};
  accessory->label = NSTextFieldLabel{NSRect{0, 0, 60, 22}, "Format:", false, false, false, false};
  accessory->popUp.frame = NSRect{60, 2, 340, 22};
  accessory->popUp.pullsDown = false;
  accessory->popUp.titles = {firstTitle, "All Files (*)"};
  g_popUpButtonHandler = std::make_shared<PopUpButtonHandler>(panel, extensions);
  std::weak_ptr<PopUpButtonHandler> target = g_popUpButtonHandler;
  accessory->popUp.action = [target](NSPopUpButton& sender) {
    if (auto handler = target.lock()) handler->selectFormat(sender);
  };
  panel->accessoryView = accessory;

  std::weak_ptr<NSOpenPanel> weakPanel = panel;
  panel->beginSheetModalForWindow(window, [callback, weakPanel](int response) {
    auto sheet = weakPanel.lock();
    if (response == NSModalResponseOK && sheet && !sheet->filenames.empty()) {
      callback->Continue({CefString(sheet->filenames[0])});
    } else {
      callback->Cancel();
    }
    g_popUpButtonHandler.reset();
  });
  return true;
}
