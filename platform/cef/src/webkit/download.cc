#include "src/webkit/download.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "include/cef_client.h"
#include "include/cef_download_handler.h"
#include "src/private_display.h"

namespace cef_internal {

namespace {

using BrowserFinder = std::function<CefRefPtr<CefBrowser>(WebKitWebView*)>;

class Item : public CefDownloadItem {
 public:
  Item(WebKitDownload* download, std::string suggested) : suggested_(std::move(suggested)) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    if (const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr) url_ = uri;
    if (WebKitURIResponse* response = webkit_download_get_response(download)) {
      if (const char* mime = webkit_uri_response_get_mime_type(response)) mime_ = mime;
      total_ = static_cast<int64_t>(webkit_uri_response_get_content_length(response));
    }
  }
  bool IsValid() override { return true; }
  bool IsInProgress() override { return true; }
  bool IsComplete() override { return false; }
  bool IsCanceled() override { return false; }
  int64_t GetReceivedBytes() override { return 0; }
  int64_t GetTotalBytes() override { return total_; }
  CefString GetFullPath() override { return CefString(); }
  CefString GetURL() override { return url_; }
  CefString GetSuggestedFileName() override { return suggested_; }
  CefString GetMimeType() override { return mime_; }

 private:
  std::string suggested_, url_, mime_;
  int64_t total_ = 0;
  IMPLEMENT_REFCOUNTING(Item);
};

// The participant's choice of where to save, proposing the given path; empty when cancelled.
std::string AskWhereToSave(const std::filesystem::path& proposed) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("Save", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (proposed.has_parent_path()) gtk_file_chooser_set_current_folder(files, proposed.parent_path().c_str());
  gtk_file_chooser_set_current_name(files, proposed.filename().c_str());
  std::string chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(files)) {
      chosen = path;
      g_free(path);
    }
  }
  g_object_unref(chooser);
  return chosen;
}

// Continued at most once, during OnBeforeDownload (WebKit asks for the destination synchronously).
class Callback : public CefBeforeDownloadCallback {
 public:
  Callback(WebKitDownload* download, std::string suggested) : download_(download), suggested_(std::move(suggested)) {}
  void Continue(const CefString& download_path, bool show_dialog) override {
    if (!download_ || continued_) return;
    continued_ = true;
    std::filesystem::path path = download_path.ToString();
    if (path.empty()) {
      const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      path = std::filesystem::path(folder ? folder : g_get_home_dir()) / suggested_;
    }
    // On the engine's own private display nobody would see the chooser: nothing is asked or saved.
    if (show_dialog && PrivateDisplayPid() != 0) {
      cancelled_ = true;
      return;
    }
    std::string target = show_dialog ? AskWhereToSave(path) : path.string();
    if (target.empty()) {
      cancelled_ = true;
      return;
    }
    if (gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr)) {
      webkit_download_set_destination(download_, uri);
      g_free(uri);
    } else {
      cancelled_ = true;
    }
  }
  // Not continued, or continued without a place: nothing is written.
  bool Proceeds() const { return continued_ && !cancelled_; }
  void Detach() { download_ = nullptr; }

 private:
  WebKitDownload* download_;
  std::string suggested_;
  bool continued_ = false;
  bool cancelled_ = false;
  IMPLEMENT_REFCOUNTING(Callback);
};

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested_filename, gpointer data) {
  const auto& find = *static_cast<BrowserFinder*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  CefRefPtr<CefBrowser> browser = view ? find(view) : nullptr;
  CefRefPtr<CefClient> client = browser ? browser->GetHost()->GetClient() : nullptr;
  CefRefPtr<CefDownloadHandler> handler = client ? client->GetDownloadHandler() : nullptr;
  if (!handler) return FALSE;  // WebKit's own choice of destination
  const std::string suggested = suggested_filename ? suggested_filename : "";
  CefRefPtr<Callback> callback(new Callback(download, suggested));
  handler->OnBeforeDownload(browser, new Item(download, suggested), suggested, callback.get());
  const bool proceeds = callback->Proceeds();
  callback->Detach();
  if (!proceeds) webkit_download_cancel(download);
  return TRUE;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), data);
}

}  // namespace

void WatchDownloads(WebKitWebContext* context, BrowserFinder find) {
  // Lives as long as the context, which lives for the process.
  auto* finder = new BrowserFinder(std::move(find));
  g_signal_connect_data(context, "download-started", G_CALLBACK(OnDownloadStarted), finder,
                        [](gpointer data, GClosure*) { delete static_cast<BrowserFinder*>(data); },
                        static_cast<GConnectFlags>(0));
}

}  // namespace cef_internal
