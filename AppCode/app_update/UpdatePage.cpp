#include "app_update/UpdatePage.h"

#include <atomic>

namespace {
std::atomic<IUpdatePage*> g_page{nullptr};
}  // namespace

IUpdatePage* IUpdatePage::current() { return g_page.load(); }

void IUpdatePage::setCurrent(IUpdatePage* page) { g_page = page; }
