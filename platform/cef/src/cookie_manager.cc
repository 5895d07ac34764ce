#include "include/cef_cookie.h"

#include <chrono>
#include <mutex>
#include <vector>

#include "src/cookie_mirror.h"
#include "src/url.h"

namespace {

int64_t NowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Whether a cookie of `domain` is sent to `host`: the same host, or a subdomain of a domain
// cookie (".example.com" or "example.com" set with a domain attribute).
bool DomainMatches(std::string domain, const std::string& host) {
  if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  if (domain.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

bool PathMatches(const std::string& cookie_path, const std::string& path) {
  if (cookie_path.empty() || cookie_path == "/") return true;
  if (path.compare(0, cookie_path.size(), cookie_path) != 0) return false;
  return path.size() == cookie_path.size() || cookie_path.back() == '/' || path[cookie_path.size()] == '/';
}

bool Expired(const CefCookie& c) { return c.has_expires && c.expires.val <= NowMicros(); }

std::mutex g_mirror_mu;
std::function<void(const cef_internal::CookieChange&)> g_mirror;

void Mirror(bool removed, const CefCookie& cookie) {
  std::function<void(const cef_internal::CookieChange&)> mirror;
  {
    std::lock_guard lock(g_mirror_mu);
    mirror = g_mirror;
  }
  if (mirror) mirror(cef_internal::CookieChange{removed, cookie});
}

class CookieManagerImpl : public CefCookieManager {
 public:
  bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override { return Visit(nullptr, true, visitor); }

  bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) override {
    auto parsed = cef_internal::ParseUrl(url.ToString());
    if (!parsed || parsed->host.empty()) return false;
    return Visit(&*parsed, includeHttpOnly, visitor);
  }

  bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) override {
    auto parsed = cef_internal::ParseUrl(url.ToString());
    bool ok = parsed && !parsed->host.empty() && !cookie.name.empty();
    if (ok) {
      CefCookie c = cookie;
      if (c.domain.empty()) c.domain = parsed->host;
      if (c.path.empty()) c.path = "/";
      ok = DomainMatches(c.domain.ToString(), parsed->host);
      if (ok) {
        if (c.creation.val == 0) c.creation.val = NowMicros();
        std::lock_guard lock(mu_);
        std::erase_if(cookies_, [&](const CefCookie& o) {
          return o.name == c.name && o.domain == c.domain && o.path == c.path;
        });
        if (!Expired(c)) cookies_.push_back(c);
      }
      if (ok) Mirror(false, c);
    }
    if (callback) callback->OnComplete(ok);
    return ok;
  }

  bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                     CefRefPtr<CefDeleteCookiesCallback> callback) override {
    std::optional<cef_internal::ParsedUrl> parsed;
    if (!url.empty()) {
      parsed = cef_internal::ParseUrl(url.ToString());
      if (!parsed || parsed->host.empty()) {
        if (callback) callback->OnComplete(0);
        return false;
      }
    }
    std::vector<CefCookie> gone;
    {
      std::lock_guard lock(mu_);
      std::erase_if(cookies_, [&](const CefCookie& c) {
        const bool drop = !parsed || ((cookie_name.empty() || c.name == cookie_name) && Matches(c, *parsed));
        if (drop) gone.push_back(c);
        return drop;
      });
    }
    for (const CefCookie& c : gone) Mirror(true, c);
    const std::size_t n = gone.size();
    if (callback) callback->OnComplete(static_cast<int>(n));
    return true;
  }

  bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override {
    if (callback) callback->OnComplete();
    return true;
  }

 private:
  static bool Matches(const CefCookie& c, const cef_internal::ParsedUrl& url) {
    return DomainMatches(c.domain.ToString(), url.host) && PathMatches(c.path.ToString(), url.path);
  }

  bool Visit(const cef_internal::ParsedUrl* url, bool include_http_only, CefRefPtr<CefCookieVisitor> visitor) {
    if (!visitor) return false;
    // The visitor runs without the lock, so that it may use the manager itself.
    std::vector<CefCookie> selected;
    {
      std::lock_guard lock(mu_);
      std::erase_if(cookies_, Expired);
      for (const CefCookie& c : cookies_) {
        if (url && !Matches(c, *url)) continue;
        if (url && c.secure && url->scheme != "https") continue;
        if (!include_http_only && c.httponly) continue;
        selected.push_back(c);
      }
    }
    const int total = static_cast<int>(selected.size());
    for (int i = 0; i < total; ++i) {
      bool remove = false;
      const bool go_on = visitor->Visit(selected[i], i, total, remove);
      if (remove) {
        {
          std::lock_guard lock(mu_);
          std::erase_if(cookies_, [&](const CefCookie& o) {
            return o.name == selected[i].name && o.domain == selected[i].domain && o.path == selected[i].path;
          });
        }
        Mirror(true, selected[i]);
      }
      if (!go_on) break;
    }
    return true;
  }

  std::mutex mu_;
  std::vector<CefCookie> cookies_;
  IMPLEMENT_REFCOUNTING(CookieManagerImpl);

 public:
  void Replace(std::vector<CefCookie> cookies) {
    std::lock_guard lock(mu_);
    cookies_.swap(cookies);
  }
};

}  // namespace

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(CefRefPtr<CefCompletionCallback> callback) {
  static CefCookieManager* manager = [] {
    auto* m = new CookieManagerImpl();
    m->AddRef();  // held for the process's life
    return m;
  }();
  if (callback) callback->OnComplete();
  return manager;
}

namespace cef_internal {

void SetCookieMirror(std::function<void(const CookieChange&)> mirror) {
  std::lock_guard lock(g_mirror_mu);
  g_mirror = std::move(mirror);
}

void ReplaceCookiesFromEngine(std::vector<CefCookie> cookies) {
  static_cast<CookieManagerImpl*>(CefCookieManager::GetGlobalManager(nullptr).get())->Replace(std::move(cookies));
}

}  // namespace cef_internal
