#pragma once

#include "include/cef_base.h"

// The browsing context; this layer has one, the global one.
class CefRequestContext : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefRequestContext> GetGlobalContext();
  virtual bool IsGlobal() = 0;
};
