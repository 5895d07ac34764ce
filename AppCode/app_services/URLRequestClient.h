// HTTP requests of the browser process through the engine: the whole body is collected in memory
// and handed to one completion function, as text, as bytes, or as text with the response. While a
// request runs, a process-wide table keyed by its URL keeps it and its client alive.
#pragma once

#include "audio_base/Buffer.h"

#include "include/cef_browser.h"
#include "include/cef_urlrequest.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <variant>

class CURLRequestClient : public CefURLRequestClient {
 public:
  using TextDone = std::function<void(std::wstring)>;
  using BytesDone = std::function<void(const CBuffer<std::byte>&)>;
  using ResponseDone = std::function<void(std::wstring, CefRefPtr<CefResponse>)>;

  // GET through the browser's main frame (with its cookies); with `base64` the body arrives
  // Base64-encoded. None when the browser has no main frame or the engine refuses.
  static CefRefPtr<CURLRequestClient> makeRequest(std::wstring url, bool base64, CefRefPtr<CefBrowser> browser,
                                                  TextDone done);
  static CefRefPtr<CURLRequestClient> makeRequest(std::wstring url, BytesDone done);
  static CefRefPtr<CURLRequestClient> makeRequest(std::wstring url, CefRefPtr<CefPostData> postData,
                                                  std::multimap<CefString, CefString>& headers, ResponseDone done);

  void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
  void OnUploadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t total) override { uploadTotal = total; }
  void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t total) override { downloadTotal = total; }
  void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, std::size_t length) override;
  // Every challenge is refused.
  bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                          CefRefPtr<CefAuthCallback>) override {
    return false;
  }

  const CBuffer<std::byte>& body() const { return buffer; }
  // Requests still in the table.
  static size_t pendingRequests();

 private:
  CURLRequestClient(std::wstring url, TextDone done, bool base64);
  CURLRequestClient(std::wstring url, BytesDone done);
  CURLRequestClient(std::wstring url, ResponseDone done);

  static CefRefPtr<CURLRequestClient> start(CefRefPtr<CURLRequestClient> client, CefRefPtr<CefURLRequest> request);

  int64_t uploadTotal = 0;
  int64_t downloadTotal = 0;
  CBuffer<std::byte> buffer{0};
  bool base64 = false;
  std::wstring url;
  std::variant<TextDone, BytesDone, ResponseDone> done;

  IMPLEMENT_REFCOUNTING(CURLRequestClient);
};
