// The in-memory cookie store: which cookies a URL sees, and what deleting by URL and name removes.
#include <gtest/gtest.h>

#include "include/cef_cookie.h"

namespace {

class Collect : public CefCookieVisitor {
 public:
  bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) override {
    names.push_back(cookie.name.ToString() + "=" + cookie.value.ToString());
    last_total = total;
    EXPECT_EQ(count, static_cast<int>(names.size()) - 1);
    deleteCookie = delete_all;
    return true;
  }
  std::vector<std::string> names;
  int last_total = 0;
  bool delete_all = false;
  IMPLEMENT_REFCOUNTING(Collect);
};

class Deleted : public CefDeleteCookiesCallback {
 public:
  void OnComplete(int n) override { count = n; }
  int count = -1;
  IMPLEMENT_REFCOUNTING(Deleted);
};

CefCookie Cookie(const char* name, const char* value, const char* domain = "", const char* path = "") {
  CefCookie c;
  c.name = name;
  c.value = value;
  c.domain = domain;
  c.path = path;
  return c;
}

std::vector<std::string> Visible(const std::string& url, bool http_only = true) {
  CefRefPtr<Collect> v = new Collect();
  CefCookieManager::GetGlobalManager(nullptr)->VisitUrlCookies(url, http_only, v);
  return v->names;
}

TEST(CookieManager, UrlsSeeTheirDomainAndPathOnly) {
  CefRefPtr<CefCookieManager> m = CefCookieManager::GetGlobalManager(nullptr);
  m->DeleteCookies("", "", nullptr);
  ASSERT_TRUE(m->SetCookie("https://meet.example.com/room", Cookie("session", "s1"), nullptr));
  ASSERT_TRUE(m->SetCookie("https://meet.example.com/", Cookie("wide", "w", ".example.com"), nullptr));
  ASSERT_TRUE(m->SetCookie("https://meet.example.com/", Cookie("deep", "d", "", "/room"), nullptr));
  CefCookie secure = Cookie("sec", "x");
  secure.secure = true;
  ASSERT_TRUE(m->SetCookie("https://meet.example.com/", secure, nullptr));
  CefCookie http_only = Cookie("ho", "y");
  http_only.httponly = true;
  ASSERT_TRUE(m->SetCookie("https://meet.example.com/", http_only, nullptr));
  EXPECT_FALSE(m->SetCookie("https://meet.example.com/", Cookie("other", "o", "evil.com"), nullptr));
  EXPECT_FALSE(m->SetCookie("not a url", Cookie("n", "v"), nullptr));
  EXPECT_FALSE(m->SetCookie("https://meet.example.com/", Cookie("", "v"), nullptr));

  EXPECT_EQ(Visible("https://meet.example.com/room/1"),
            (std::vector<std::string>{"session=s1", "wide=w", "deep=d", "sec=x", "ho=y"}));
  EXPECT_EQ(Visible("http://meet.example.com/"), (std::vector<std::string>{"session=s1", "wide=w", "ho=y"}));
  EXPECT_EQ(Visible("https://meet.example.com/roomy", false), (std::vector<std::string>{"session=s1", "wide=w", "sec=x"}));
  EXPECT_EQ(Visible("https://cdn.example.com/"), (std::vector<std::string>{"wide=w"}));
  EXPECT_EQ(Visible("https://badexample.com/"), (std::vector<std::string>{}));

  // The same name, domain and path replaces the value.
  ASSERT_TRUE(m->SetCookie("https://meet.example.com/room", Cookie("session", "s2"), nullptr));
  EXPECT_EQ(Visible("https://meet.example.com/").front(), "wide=w");
}

TEST(CookieManager, DeletesByUrlAndNameOrEverything) {
  CefRefPtr<CefCookieManager> m = CefCookieManager::GetGlobalManager(nullptr);
  m->DeleteCookies("", "", nullptr);
  m->SetCookie("https://a.example.com/", Cookie("one", "1"), nullptr);
  m->SetCookie("https://a.example.com/", Cookie("two", "2"), nullptr);
  m->SetCookie("https://b.example.com/", Cookie("three", "3"), nullptr);
  CefRefPtr<Deleted> d = new Deleted();
  EXPECT_TRUE(m->DeleteCookies("https://a.example.com/x", "two", d));
  EXPECT_EQ(d->count, 1);
  EXPECT_TRUE(m->DeleteCookies("https://a.example.com/", "", d));
  EXPECT_EQ(d->count, 1);
  EXPECT_EQ(Visible("https://b.example.com/"), (std::vector<std::string>{"three=3"}));
  EXPECT_FALSE(m->DeleteCookies("::", "", d));
  EXPECT_TRUE(m->DeleteCookies("", "ignored", d));
  EXPECT_EQ(d->count, 1);
  CefRefPtr<Collect> all = new Collect();
  m->VisitAllCookies(all);
  EXPECT_TRUE(all->names.empty());
}

TEST(CookieManager, AVisitorMayDeleteWhatItVisitsAndExpiredCookiesAreGone) {
  CefRefPtr<CefCookieManager> m = CefCookieManager::GetGlobalManager(nullptr);
  m->DeleteCookies("", "", nullptr);
  CefCookie old = Cookie("old", "o");
  old.has_expires = true;
  old.expires.val = 1;  // 1970
  m->SetCookie("https://x.example.com/", old, nullptr);
  m->SetCookie("https://x.example.com/", Cookie("a", "1"), nullptr);
  m->SetCookie("https://x.example.com/", Cookie("b", "2"), nullptr);
  CefRefPtr<Collect> eater = new Collect();
  eater->delete_all = true;
  m->VisitAllCookies(eater);
  EXPECT_EQ(eater->names, (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(eater->last_total, 2);
  EXPECT_TRUE(Visible("https://x.example.com/").empty());
}

}  // namespace
