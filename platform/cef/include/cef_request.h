// A request of a navigation or a resource, and the upload body of a request.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "include/cef_base.h"

class CefPostDataElement : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefPostDataElement> Create();
  virtual void SetToBytes(std::size_t size, const void* bytes) = 0;
  virtual std::size_t GetBytesCount() = 0;
  virtual std::size_t GetBytes(std::size_t size, void* bytes) = 0;
};

class CefPostData : public virtual CefBaseRefCounted {
 public:
  using ElementVector = std::vector<CefRefPtr<CefPostDataElement>>;
  static CefRefPtr<CefPostData> Create();
  virtual std::size_t GetElementCount() = 0;
  virtual void GetElements(ElementVector& elements) = 0;
  virtual bool AddElement(CefRefPtr<CefPostDataElement> element) = 0;
};

class CefRequest : public virtual CefBaseRefCounted {
 public:
  using HeaderMap = std::multimap<CefString, CefString>;

  static CefRefPtr<CefRequest> Create();

  virtual bool IsReadOnly() = 0;
  virtual CefString GetURL() = 0;
  virtual void SetURL(const CefString& url) = 0;
  virtual CefString GetMethod() = 0;
  virtual void SetMethod(const CefString& method) = 0;
  virtual CefString GetHeaderByName(const CefString& name) = 0;
  virtual void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite) = 0;
  virtual void GetHeaderMap(HeaderMap& headers) = 0;
  virtual void SetHeaderMap(const HeaderMap& headers) = 0;
  // cef_urlrequest_flags_t bits (cef_urlrequest.h); 0 at creation.
  virtual int GetFlags() = 0;
  virtual void SetFlags(int flags) = 0;
  // The upload body; nullptr at creation.
  virtual CefRefPtr<CefPostData> GetPostData() = 0;
  virtual void SetPostData(CefRefPtr<CefPostData> post_data) = 0;
};
