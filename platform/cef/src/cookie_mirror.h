// The process's cookie store and an engine that keeps cookies of its own (WebKit's network
// process): what the application sets or deletes is handed on, what the pages set comes back.
#pragma once

#include <functional>
#include <vector>

#include "include/internal/cef_types.h"

namespace cef_internal {

struct CookieChange {
  bool removed = false;
  CefCookie cookie;
};

// Called after each cookie the application sets or deletes through the manager, on its thread,
// outside the store's lock. An empty function ends the mirroring.
void SetCookieMirror(std::function<void(const CookieChange&)> mirror);
// The store takes the engine's cookies in place of its own (the mirror is not called).
void ReplaceCookiesFromEngine(std::vector<CefCookie> cookies);

}  // namespace cef_internal
