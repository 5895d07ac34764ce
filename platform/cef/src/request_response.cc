#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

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

class PostDataElementImpl : public CefPostDataElement {
 public:
  void SetToBytes(std::size_t size, const void* bytes) override {
    const auto* begin = static_cast<const char*>(bytes);
    bytes_.assign(begin, begin == nullptr ? begin : begin + size);
  }
  std::size_t GetBytesCount() override { return bytes_.size(); }
  std::size_t GetBytes(std::size_t size, void* bytes) override {
    const std::size_t n = std::min(size, bytes_.size());
    if (n != 0) std::memcpy(bytes, bytes_.data(), n);
    return n;
  }

 private:
  std::string bytes_;
  IMPLEMENT_REFCOUNTING(PostDataElementImpl);
};

class PostDataImpl : public CefPostData {
 public:
  std::size_t GetElementCount() override { return elements_.size(); }
  void GetElements(ElementVector& elements) override { elements = elements_; }
  bool AddElement(CefRefPtr<CefPostDataElement> element) override {
    if (!element) return false;
    elements_.push_back(element);
    return true;
  }

 private:
  ElementVector elements_;
  IMPLEMENT_REFCOUNTING(PostDataImpl);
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
  int GetFlags() override { return flags_; }
  void SetFlags(int flags) override { flags_ = flags; }
  CefRefPtr<CefPostData> GetPostData() override { return post_data_; }
  void SetPostData(CefRefPtr<CefPostData> post_data) override { post_data_ = std::move(post_data); }

 private:
  CefString url_;
  CefString method_ = "GET";
  Headers headers_;
  int flags_ = 0;
  CefRefPtr<CefPostData> post_data_;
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

CefRefPtr<CefPostDataElement> CefPostDataElement::Create() { return new PostDataElementImpl(); }
CefRefPtr<CefPostData> CefPostData::Create() { return new PostDataImpl(); }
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
