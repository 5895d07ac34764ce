#include "src/webkit/file_chooser.h"

#include <gtk/gtk.h>

#include "src/private_display.h"

namespace cef_internal {

namespace {

// Rules of a GTK file filter in its serialised form.
constexpr guint32 kFilterPattern = 0;
constexpr guint32 kFilterMimeType = 1;

class Callback : public CefFileDialogCallback {
 public:
  explicit Callback(WebKitFileChooserRequest* request) : request_(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))) {}
  // A callback dropped unanswered still ends the page's request: WebKit asks for no other file
  // until it ends.
  ~Callback() override { Cancel(); }

  void Continue(const std::vector<CefString>& file_paths) override {
    if (!request_) return;
    std::vector<std::string> paths;
    for (const auto& path : file_paths) paths.push_back(path.ToString());
    std::vector<const gchar*> list;
    for (const auto& path : paths) list.push_back(path.c_str());
    list.push_back(nullptr);
    WebKitFileChooserRequest* request = release();
    if (paths.empty()) webkit_file_chooser_request_cancel(request);
    else webkit_file_chooser_request_select_files(request, list.data());
    g_object_unref(request);
  }
  void Cancel() override {
    if (!request_) return;
    WebKitFileChooserRequest* request = release();
    webkit_file_chooser_request_cancel(request);
    g_object_unref(request);
  }

  // Lets go of the request without answering it (WebKit's own chooser answers it).
  void Detach() {
    if (WebKitFileChooserRequest* request = release()) g_object_unref(request);
  }

 private:
  WebKitFileChooserRequest* release() {
    WebKitFileChooserRequest* request = request_;
    request_ = nullptr;
    return request;
  }
  WebKitFileChooserRequest* request_;
  IMPLEMENT_REFCOUNTING(Callback);
};

}  // namespace

AcceptedFiles AcceptedFilesOf(WebKitFileChooserRequest* request) {
  AcceptedFiles accepted;
  GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request);
  if (filter == nullptr) return accepted;
  GVariant* whole = g_variant_ref_sink(gtk_file_filter_to_gvariant(filter));
  GVariant* rules = g_variant_get_child_value(whole, 1);
  GVariantIter iter;
  g_variant_iter_init(&iter, rules);
  guint32 kind = 0;
  const gchar* text = nullptr;
  while (g_variant_iter_next(&iter, "(u&s)", &kind, &text)) {
    std::string rule = text != nullptr ? text : "";
    if (kind == kFilterPattern && rule.rfind("*.", 0) == 0 && rule.size() > 2) {
      accepted.filters.emplace_back(rule.substr(1));
      accepted.extensions.emplace_back(rule.substr(1));
    } else if (kind == kFilterMimeType && !rule.empty()) {
      accepted.filters.emplace_back(rule);
      accepted.extensions.emplace_back(std::string());
    } else {
      continue;
    }
    accepted.descriptions.emplace_back(std::string());
  }
  g_variant_unref(rules);
  g_variant_unref(whole);
  return accepted;
}

gboolean RunFileChooser(WebKitFileChooserRequest* request, CefDialogHandler* handler, CefRefPtr<CefBrowser> browser) {
  if (handler != nullptr) {
    const cef_file_dialog_mode_t mode =
        webkit_file_chooser_request_get_select_multiple(request) ? FILE_DIALOG_OPEN_MULTIPLE : FILE_DIALOG_OPEN;
    const AcceptedFiles accepted = AcceptedFilesOf(request);
    CefRefPtr<Callback> callback(new Callback(request));
    if (handler->OnFileDialog(browser, mode, CefString(), CefString(), accepted.filters, accepted.extensions,
                              accepted.descriptions, callback.get())) {
      return TRUE;
    }
    callback->Detach();
  }
  // On the engine's own private display nobody would see WebKit's chooser.
  if (PrivateDisplayPid() != 0) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  return FALSE;
}

}  // namespace cef_internal
