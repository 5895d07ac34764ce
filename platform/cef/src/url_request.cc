// CefURLRequest over libcurl: one worker thread per request, callbacks posted back to the thread
// that created the request.
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "include/cef_cookie.h"
#include "include/cef_task.h"
#include "include/cef_urlrequest.h"
#include "src/curl_sockets.h"
#include "src/task_queue.h"
#include "src/url_request.h"

namespace {

// Never destroyed: a detached worker may end its request while the process exits.
struct ActiveRequests {
  std::mutex mu;
  std::condition_variable ended;
  int count = 0;
};

ActiveRequests& Active() {
  static ActiveRequests* active = new ActiveRequests();
  return *active;
}

// Held by a request made on a thread with a task queue from its start until its completion has
// run there or was dropped.
struct ActiveTransfer {
  ActiveTransfer() {
    std::lock_guard lock(Active().mu);
    ++Active().count;
  }
  ~ActiveTransfer() {
    {
      std::lock_guard lock(Active().mu);
      --Active().count;
    }
    Active().ended.notify_all();
  }
  ActiveTransfer(const ActiveTransfer&) = delete;
  ActiveTransfer& operator=(const ActiveTransfer&) = delete;
};

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

cef_errorcode_t ErrorFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK: return ERR_NONE;
    case CURLE_ABORTED_BY_CALLBACK: return ERR_ABORTED;
    case CURLE_OPERATION_TIMEDOUT: return ERR_TIMED_OUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERR_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERR_CONNECTION_REFUSED;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR: return ERR_CERT_AUTHORITY_INVALID;
    case CURLE_TOO_MANY_REDIRECTS: return ERR_TOO_MANY_REDIRECTS;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERR_UNKNOWN_URL_SCHEME;
    case CURLE_URL_MALFORMAT: return ERR_INVALID_URL;
    case CURLE_GOT_NOTHING: return ERR_EMPTY_RESPONSE;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return ERR_CONNECTION_RESET;
    default: return ERR_FAILED;
  }
}

bool IsHttpUrl(const std::string& url) {
  std::string scheme = url.substr(0, url.find(':'));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return (scheme == "http" || scheme == "https") && url.compare(scheme.size(), 3, "://") == 0;
}

class CookieHeaderVisitor : public CefCookieVisitor {
 public:
  bool Visit(const CefCookie& cookie, int, int, bool&) override {
    if (!header.empty()) header += "; ";
    header += cookie.name.ToString() + "=" + cookie.value.ToString();
    return true;
  }
  std::string header;
  IMPLEMENT_REFCOUNTING(CookieHeaderVisitor);
};

class URLRequestImpl : public CefURLRequest {
 public:
  URLRequestImpl(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client, std::string cookies)
      : request_(std::move(request)),
        client_(std::move(client)),
        runner_(CefTaskRunner::GetForCurrentThread()),
        cookies_(std::move(cookies)),
        active_(runner_ ? std::make_shared<ActiveTransfer>() : nullptr) {}

  void Start() {
    // The request's own fields are read here, on the creating thread, not on the worker.
    url_ = request_->GetURL().ToString();
    flags_ = request_->GetFlags();
    CefRefPtr<CefPostData> post_data = request_->GetPostData();
    method_ = request_->GetMethod().ToString();
    if (method_.empty()) method_ = post_data ? "POST" : "GET";
    CefRequest::HeaderMap headers;
    request_->GetHeaderMap(headers);
    for (const auto& [name, value] : headers) {
      std::string line = name.ToString() + ": " + value.ToString();
      // A header must stay one line: a line break in a name or value would start another.
      if (line.find_first_of("\r\n") != std::string::npos) continue;
      header_lines_.push_back(line);
    }
    if (post_data) {
      CefPostData::ElementVector elements;
      post_data->GetElements(elements);
      for (const auto& element : elements) {
        std::string bytes(element->GetBytesCount(), '\0');
        bytes.resize(element->GetBytes(bytes.size(), bytes.data()));
        body_ += bytes;
      }
    }
    status_ = UR_IO_PENDING;
    CefRefPtr<URLRequestImpl> self(this);
    std::thread([self] { self->Run(); }).detach();
  }

  CefRefPtr<CefRequest> GetRequest() override { return request_; }
  CefRefPtr<CefURLRequestClient> GetClient() override { return client_; }
  cef_urlrequest_status_t GetRequestStatus() override { return status_.load(); }
  cef_errorcode_t GetRequestError() override { return error_.load(); }
  CefRefPtr<CefResponse> GetResponse() override {
    std::lock_guard lock(response_mutex_);
    return response_;
  }
  bool ResponseWasCached() override { return false; }
  void Cancel() override { cancelled_ = true; }

 private:
  // Runs on the creating thread when it has a queue that still takes tasks, else right here.
  void Deliver(std::function<void()> fn) {
    if (runner_ && runner_->PostTask(cef_internal::MakeTask(std::move(fn)))) return;
    if (!runner_) fn();
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<URLRequestImpl*>(user);
    std::string_view line(data, size * count);
    int status = 0;
    std::string text;
    std::string name;
    std::string value;
    if (cef_internal::ParseResponseStatusLine(line, status, text)) {
      // A new head (after a redirect or a 100 Continue) replaces the last one.
      self->head_status_ = status;
      self->head_text_ = text;
      self->head_headers_.clear();
    } else if (cef_internal::ParseResponseHeaderLine(line, name, value)) {
      self->head_headers_.emplace(name, value);
    }
    return size * count;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<URLRequestImpl*>(user);
    const size_t n = size * count;
    if (self->cancelled_) return 0;
    self->received_ += static_cast<int64_t>(n);
    // The announced length is known once the head is in, before the progress callback says so.
    curl_off_t announced = -1;
    if (self->expected_ == 0 && self->curl_ != nullptr &&
        curl_easy_getinfo(self->curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0) {
      self->expected_ = announced;
    }
    CefRefPtr<URLRequestImpl> ref(self);
    auto chunk = std::make_shared<std::string>(data, n);
    const int64_t current = self->received_;
    const int64_t total = self->expected_;
    self->Deliver([ref, chunk, current, total] {
      ref->client_->OnDownloadData(ref.get(), chunk->data(), chunk->size());
      ref->client_->OnDownloadProgress(ref.get(), current, total);
    });
    return n;
  }

  static int OnProgress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* self = static_cast<URLRequestImpl*>(user);
    if (dltotal > 0) self->expected_ = dltotal;
    if (ultotal > 0 && ulnow != self->uploaded_) {
      self->uploaded_ = ulnow;
      CefRefPtr<URLRequestImpl> ref(self);
      self->Deliver([ref, ulnow, ultotal] { ref->client_->OnUploadProgress(ref.get(), ulnow, ultotal); });
    }
    return self->cancelled_ ? 1 : 0;
  }

  void Run() {
    pthread_setname_np(pthread_self(), "cef-urlrequest");
    GlobalInit();
    CURL* curl = curl_easy_init();
    curl_ = curl;
    CURLcode code = CURLE_FAILED_INIT;
    curl_slist* headers = nullptr;
    if (curl != nullptr) {
      curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      cef_internal::OpenSocketsCloseOnExec(curl);
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
      const bool follow = (flags_ & UR_FLAG_STOP_ON_REDIRECT) == 0;
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
      curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
      // The standard OpenSSL override of the trusted certificates, when the user set one.
      if (const char* ca = std::getenv("SSL_CERT_FILE"); ca != nullptr && *ca != '\0') {
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
      }
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
      // A transfer that stalls for a minute has failed; a slow one may take as long as it needs.
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
      curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &URLRequestImpl::OnHeader);
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &URLRequestImpl::OnBody);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &URLRequestImpl::OnProgress);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      for (const auto& line : header_lines_) headers = curl_slist_append(headers, line.c_str());
      if (!cookies_.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookies_.c_str());
      if (method_ == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        headers = curl_slist_append(headers, "Expect:");
      } else if (method_ != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_.c_str());
        if (!body_.empty()) {
          curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body_.data());
          curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        }
      }
      if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      code = curl_easy_perform(curl);
    }
    CefRefPtr<CefResponse> response;
    if (head_status_ != 0) {
      response = CefResponse::Create();
      response->SetStatus(head_status_);
      response->SetStatusText(head_text_);
      CefResponse::HeaderMap map;
      for (const auto& [name, value] : head_headers_) map.emplace(name, value);
      response->SetHeaderMap(map);
      auto type = head_headers_.end();
      for (auto it = head_headers_.begin(); it != head_headers_.end(); ++it) {
        std::string lower = it->first;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower == "content-type") type = it;
      }
      if (type != head_headers_.end()) response->SetMimeType(type->second.substr(0, type->second.find(';')));
      char* effective = nullptr;
      if (curl != nullptr && curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
        response->SetURL(std::string(effective));
      } else {
        response->SetURL(url_);
      }
      response->SetError(ErrorFromCurl(code));
    }
    curl_slist_free_all(headers);
    curl_ = nullptr;
    if (curl != nullptr) curl_easy_cleanup(curl);
    // The thread's TLS state goes now, not at its exit: a caller that has seen the request end
    // may let the process end before this detached thread has finished.
    OPENSSL_thread_stop();
    {
      std::lock_guard lock(response_mutex_);
      response_ = response;
    }
    const bool cancelled = cancelled_ || code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_WRITE_ERROR;
    error_ = cancelled ? ERR_ABORTED : ErrorFromCurl(code);
    CefRefPtr<URLRequestImpl> ref(this);
    const cef_urlrequest_status_t final_status = cancelled ? UR_CANCELED : (code == CURLE_OK ? UR_SUCCESS : UR_FAILED);
    // The request counts as under way until its completion has run; a completion that the
    // creating thread's queue drops ends it too.
    std::shared_ptr<ActiveTransfer> active = std::move(active_);
    Deliver([ref, final_status, active]() mutable {
      ref->status_ = final_status;
      ref->client_->OnRequestComplete(ref.get());
      active.reset();
    });
  }

  CefRefPtr<CefRequest> request_;
  CefRefPtr<CefURLRequestClient> client_;
  CefRefPtr<CefTaskRunner> runner_;
  std::string cookies_;
  std::shared_ptr<ActiveTransfer> active_;
  int flags_ = 0;
  std::string url_;
  std::string method_;
  std::vector<std::string> header_lines_;
  std::string body_;

  std::atomic<cef_urlrequest_status_t> status_{UR_UNKNOWN};
  std::atomic<cef_errorcode_t> error_{ERR_NONE};
  std::atomic<bool> cancelled_{false};
  std::mutex response_mutex_;
  CefRefPtr<CefResponse> response_;

  // Worker thread only.
  CURL* curl_ = nullptr;
  int head_status_ = 0;
  std::string head_text_;
  std::multimap<std::string, std::string> head_headers_;
  int64_t received_ = 0;
  int64_t expected_ = 0;
  curl_off_t uploaded_ = 0;

  IMPLEMENT_REFCOUNTING(URLRequestImpl);
};

std::string_view TrimLine(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

CefRefPtr<CefURLRequest> CefURLRequest::Create(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client,
                                               CefRefPtr<CefRequestContext>) {
  return cef_internal::StartURLRequest(std::move(request), std::move(client), false);
}

namespace cef_internal {

CefRefPtr<CefURLRequest> StartURLRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client,
                                         bool with_cookies) {
  if (!request || !client) return nullptr;
  const std::string url = request->GetURL().ToString();
  if (!IsHttpUrl(url)) return nullptr;
  std::string cookies;
  if (with_cookies) {
    CefRefPtr<CookieHeaderVisitor> visitor(new CookieHeaderVisitor);
    if (auto manager = CefCookieManager::GetGlobalManager(nullptr)) manager->VisitUrlCookies(url, true, visitor);
    cookies = visitor->header;
  }
  CefRefPtr<URLRequestImpl> impl(new URLRequestImpl(request, client, std::move(cookies)));
  impl->Start();
  return impl;
}

int ActiveURLRequestCount() {
  std::lock_guard lock(Active().mu);
  return Active().count;
}

bool WaitForURLRequestsToEnd(std::chrono::milliseconds timeout) {
  std::unique_lock lock(Active().mu);
  return Active().ended.wait_for(lock, timeout, [] { return Active().count == 0; });
}

}  // namespace cef_internal

namespace cef_internal {

bool ParseResponseStatusLine(std::string_view line, int& status, std::string& text) {
  line = TrimLine(line);
  if (line.substr(0, 5) != "HTTP/") return false;
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  std::string_view rest = line.substr(space + 1);
  if (rest.size() < 3) return false;
  int value = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
    value = value * 10 + (rest[i] - '0');
  }
  if (rest.size() > 3 && rest[3] != ' ') return false;
  status = value;
  text = std::string(TrimLine(rest.substr(3)));
  return true;
}

bool ParseResponseHeaderLine(std::string_view line, std::string& name, std::string& value) {
  line = TrimLine(line);
  if (line.empty() || line.substr(0, 5) == "HTTP/") return false;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view key = line.substr(0, colon);
  for (char c : key) {
    // Header names are tokens: no blanks, controls or separators.
    if (c <= ' ' || c == 127 || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) return false;
  }
  name = std::string(key);
  value = std::string(TrimLine(line.substr(colon + 1)));
  return true;
}

}  // namespace cef_internal
