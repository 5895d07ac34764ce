#include <algorithm>
#include <cctype>

#include "include/cef_request.h"
#include "include/cef_request_context.h"
#include "include/cef_response.h"

namespace {

bool SameHeaderName(const CefString& a, const CefString& b) {
  const std::u16string& x = a.ToString16();
  const std::u16string& y = b.ToString16();
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const auto lx = x[i] < 128 ? static_cast<char16_t>(std::tolower(x[i])) : x[i];
    const auto ly = y[i] < 128 ? static_cast<char16_t>(std::tolower(y[i])) : y[i];
    if (lx != ly) return false;
  }
  return true;
}

using HeaderMap = std::multimap<CefString, CefString>;

// Headers of a request or a response; names compare without regard to case.
class Headers {
 public:
  CefString Find(const CefString& name) const {
    for (const auto& [k, v] : map_) {
      if (SameHeaderName(k, name)) return v;
    }
    return CefString();
  }
  void Set(const CefString& name, const CefString& value, bool overwrite) {
    for (auto& [k, v] : map_) {
      if (!SameHeaderName(k, name)) continue;
      if (overwrite) v = value;
      return;
    }
    map_.emplace(name, value);
  }
  const HeaderMap& map() const { return map_; }
  void assign(const HeaderMap& map) { map_ = map; }

 private:
  HeaderMap map_;
};

class RequestImpl : public CefRequest {
 public:
  bool IsReadOnly() override { return false; }
  CefString GetURL() override { return url_; }
  void SetURL(const CefString& url) override { url_ = url; }
  CefString GetMethod() override { return method_; }
  void SetMethod(const CefString& method) override { method_ = method; }
  CefString GetHeaderByName(const CefString& name) override { return headers_.Find(name); }
  void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite) override {
    headers_.Set(name, value, overwrite);
  }
  void GetHeaderMap(HeaderMap& headers) override { headers = headers_.map(); }
  void SetHeaderMap(const HeaderMap& headers) override { headers_.assign(headers); }

 private:
  CefString url_;
  CefString method_ = "GET";
  Headers headers_;
  IMPLEMENT_REFCOUNTING(RequestImpl);
};

class ResponseImpl : public CefResponse {
 public:
  bool IsReadOnly() override { return false; }
  cef_errorcode_t GetError() override { return error_; }
  void SetError(cef_errorcode_t error) override { error_ = error; }
  int GetStatus() override { return status_; }
  void SetStatus(int status) override { status_ = status; }
  CefString GetStatusText() override { return status_text_; }
  void SetStatusText(const CefString& status_text) override { status_text_ = status_text; }
  CefString GetMimeType() override { return mime_type_; }
  void SetMimeType(const CefString& mime_type) override { mime_type_ = mime_type; }
  CefString GetHeaderByName(const CefString& name) override { return headers_.Find(name); }
  void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite) override {
    headers_.Set(name, value, overwrite);
  }
  void GetHeaderMap(HeaderMap& headers) override { headers = headers_.map(); }
  void SetHeaderMap(const HeaderMap& headers) override { headers_.assign(headers); }
  CefString GetURL() override { return url_; }
  void SetURL(const CefString& url) override { url_ = url; }

 private:
  cef_errorcode_t error_ = ERR_NONE;
  int status_ = 0;
  CefString status_text_;
  CefString mime_type_;
  Headers headers_;
  CefString url_;
  IMPLEMENT_REFCOUNTING(ResponseImpl);
};

class RequestContextImpl : public CefRequestContext {
 public:
  bool IsGlobal() override { return true; }

 private:
  IMPLEMENT_REFCOUNTING(RequestContextImpl);
};

}  // namespace

CefRefPtr<CefRequest> CefRequest::Create() { return new RequestImpl(); }

CefRefPtr<CefResponse> CefResponse::Create() { return new ResponseImpl(); }

CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() {
  static CefRequestContext* global = [] {
    auto* c = new RequestContextImpl();
    c->AddRef();  // held for the process's life
    return c;
  }();
  return global;
}
