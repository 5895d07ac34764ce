#include "app_services/URLRequestClient.h"

#include "app_base/StringUtils.h"

#include "include/cef_parser.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace {
struct Pending {
  CefRefPtr<CefURLRequest> request;
  CefRefPtr<CefURLRequestClient> client;
};
// Completions of requests made on threads without a task queue arrive on the engine's worker, so
// the table is locked even though the UI thread is its usual user.
std::mutex g_requestsMutex;
std::map<std::wstring, Pending> g_requests;

CefRefPtr<CefRequest> newRequest(const std::wstring& url, const char* method) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url);
  request->SetMethod(method);
  return request;
}
}  // namespace

CURLRequestClient::CURLRequestClient(std::wstring url, TextDone fn, bool base64)
    : base64(base64), url(std::move(url)), done(std::move(fn)) {}
CURLRequestClient::CURLRequestClient(std::wstring url, BytesDone fn) : url(std::move(url)), done(std::move(fn)) {}
CURLRequestClient::CURLRequestClient(std::wstring url, ResponseDone fn) : url(std::move(url)), done(std::move(fn)) {}

CefRefPtr<CURLRequestClient> CURLRequestClient::start(CefRefPtr<CURLRequestClient> client,
                                                      CefRefPtr<CefURLRequest> request) {
  if (!request) return nullptr;
  Pending replaced;
  {
    std::lock_guard lock(g_requestsMutex);
    Pending& entry = g_requests[client->url];
    replaced = std::exchange(entry, Pending{request, client.get()});
  }
  // The earlier pair is released outside the lock: its destructor may run here.
  return client;
}

CefRefPtr<CURLRequestClient> CURLRequestClient::makeRequest(std::wstring url, bool base64, CefRefPtr<CefBrowser> browser,
                                                            TextDone fn) {
  auto frame = browser ? browser->GetMainFrame() : nullptr;
  if (!frame) return nullptr;
  auto request = newRequest(url, "GET");
  request->SetFlags(UR_FLAG_SKIP_CACHE | UR_FLAG_DISABLE_CACHE);
  CefRefPtr<CURLRequestClient> client(new CURLRequestClient(url, std::move(fn), base64));
  return start(client, frame->CreateURLRequest(request, client.get()));
}

CefRefPtr<CURLRequestClient> CURLRequestClient::makeRequest(std::wstring url, BytesDone fn) {
  auto request = newRequest(url, "GET");
  request->SetFlags(UR_FLAG_SKIP_CACHE | UR_FLAG_DISABLE_CACHE);
  CefRefPtr<CURLRequestClient> client(new CURLRequestClient(url, std::move(fn)));
  return start(client, CefURLRequest::Create(request, client.get(), nullptr));
}

CefRefPtr<CURLRequestClient> CURLRequestClient::makeRequest(std::wstring url, CefRefPtr<CefPostData> postData,
                                                            std::multimap<CefString, CefString>& headers,
                                                            ResponseDone fn) {
  auto request = newRequest(url, "POST");
  request->SetPostData(postData);
  request->SetFlags(UR_FLAG_SKIP_CACHE | UR_FLAG_DISABLE_CACHE | UR_FLAG_ALLOW_STORED_CREDENTIALS);
  request->SetHeaderMap(headers);
  CefRefPtr<CURLRequestClient> client(new CURLRequestClient(url, std::move(fn)));
  return start(client, CefURLRequest::Create(request, client.get(), nullptr));
}

void CURLRequestClient::OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, std::size_t length) {
  if (length == 0 || data == nullptr) return;
  const size_t held = buffer.size - buffer.consumed;
  if (held + length > buffer.allocated) {
    std::unique_ptr<std::byte[]> grown(new std::byte[held + length]());
    if (held != 0) std::memcpy(grown.get(), buffer.bytes.get() + buffer.consumed, held);
    buffer.bytes = std::move(grown);
    buffer.allocated = held + length;
    buffer.consumed = 0;
  } else if (buffer.consumed != 0) {
    std::memmove(buffer.bytes.get(), buffer.bytes.get() + buffer.consumed, held);
    buffer.consumed = 0;
  }
  std::memcpy(buffer.bytes.get() + held, data, length);
  buffer.size = held + length;
}

void CURLRequestClient::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
  const size_t held = buffer.size - buffer.consumed;
  const std::byte* bytes = buffer.bytes ? buffer.bytes.get() + buffer.consumed : nullptr;
  auto text = [&] {
    return held == 0 ? std::wstring()
                     : CStringUtils::WideFromString(std::string_view(reinterpret_cast<const char*>(bytes), held));
  };
  if (auto* fn = std::get_if<TextDone>(&done)) {
    if (*fn) {
      if (held == 0) (*fn)(std::wstring());
      else if (base64) (*fn)(CefBase64Encode(bytes, held).ToWString());
      else (*fn)(text());
    }
  } else if (auto* fn = std::get_if<BytesDone>(&done)) {
    if (*fn) (*fn)(buffer);
  } else if (auto* fn = std::get_if<ResponseDone>(&done)) {
    if (*fn) (*fn)(text(), request ? request->GetResponse() : nullptr);
  }
  Pending erased;
  {
    std::lock_guard lock(g_requestsMutex);
    auto it = g_requests.find(url);
    if (it != g_requests.end()) {
      erased = std::move(it->second);
      g_requests.erase(it);
    }
  }
}

size_t CURLRequestClient::pendingRequests() {
  std::lock_guard lock(g_requestsMutex);
  return g_requests.size();
}
