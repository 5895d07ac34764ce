#include "src/webkit/cookie_sync.h"

#include <limits>
#include <vector>

#include "src/cookie_mirror.h"

namespace cef_internal {

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;

SoupCookie* ToSoup(const CefCookie& cookie) {
  int max_age = -1;  // a session cookie
  if (cookie.has_expires) {
    const int64_t now = g_get_real_time();
    const int64_t left = (cookie.expires.val - now) / kMicrosPerSecond;
    max_age = left <= 0 ? 0 : left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                      : static_cast<int>(left);
  }
  SoupCookie* soup = soup_cookie_new(cookie.name.ToString().c_str(), cookie.value.ToString().c_str(),
                                     cookie.domain.ToString().c_str(), cookie.path.ToString().c_str(), max_age);
  soup_cookie_set_secure(soup, cookie.secure);
  soup_cookie_set_http_only(soup, cookie.httponly);
  return soup;
}

CefCookie FromSoup(SoupCookie* soup) {
  CefCookie cookie;
  cookie.name = soup_cookie_get_name(soup) ? soup_cookie_get_name(soup) : "";
  cookie.value = soup_cookie_get_value(soup) ? soup_cookie_get_value(soup) : "";
  cookie.domain = soup_cookie_get_domain(soup) ? soup_cookie_get_domain(soup) : "";
  cookie.path = soup_cookie_get_path(soup) ? soup_cookie_get_path(soup) : "/";
  cookie.secure = soup_cookie_get_secure(soup);
  cookie.httponly = soup_cookie_get_http_only(soup);
  if (GDateTime* expires = soup_cookie_get_expires(soup)) {
    cookie.has_expires = true;
    cookie.expires.val = g_date_time_to_unix(expires) * kMicrosPerSecond;
  }
  return cookie;
}

struct Answer {
  std::shared_ptr<bool> alive;
};

}  // namespace

CookieSync::CookieSync(WebKitCookieManager* manager, std::shared_ptr<TaskQueue> ui)
    : manager_(WEBKIT_COOKIE_MANAGER(g_object_ref(manager))), ui_(std::move(ui)), alive_(std::make_shared<bool>(true)) {
  g_signal_connect(manager_, "changed", G_CALLBACK(OnChanged), this);
  std::weak_ptr<bool> alive = alive_;
  WebKitCookieManager* target = manager_;
  std::weak_ptr<TaskQueue> weak_ui = ui_;
  SetCookieMirror([alive, target, weak_ui](const CookieChange& change) {
    std::shared_ptr<TaskQueue> ui = weak_ui.lock();
    if (!ui) return;
    // The manager is used on the UI thread; a change made there goes at once, so that a load
    // started right after it already sends the cookie.
    auto apply = [alive, target, change] {
      if (alive.expired()) return;
      SoupCookie* soup = ToSoup(change.cookie);
      if (change.removed) webkit_cookie_manager_delete_cookie(target, soup, nullptr, nullptr, nullptr);
      else webkit_cookie_manager_add_cookie(target, soup, nullptr, nullptr, nullptr);
      soup_cookie_free(soup);
    };
    if (CurrentQueue() == ui) apply();
    else ui->PostFn(apply);
  });
}

CookieSync::~CookieSync() {
  SetCookieMirror(nullptr);
  *alive_ = false;
  g_signal_handlers_disconnect_by_data(manager_, this);
  g_object_unref(manager_);
}

void CookieSync::OnChanged(WebKitCookieManager* manager, gpointer data) {
  auto* self = static_cast<CookieSync*>(data);
  webkit_cookie_manager_get_all_cookies(manager, nullptr, OnCookies, new Answer{self->alive_});
}

void CookieSync::OnCookies(GObject* manager, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
  if (*answer->alive) {
    std::vector<CefCookie> copy;
    for (GList* item = cookies; item; item = item->next) copy.push_back(FromSoup(static_cast<SoupCookie*>(item->data)));
    ReplaceCookiesFromEngine(std::move(copy));
  }
  g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
}

}  // namespace cef_internal
