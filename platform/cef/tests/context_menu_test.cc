// The page's context menu as the client's handler trims it: WebKit shows exactly what the handler
// leaves of the model, by the engine's command ids.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "src/webkit/context_menu.h"

namespace cef_internal {
namespace {

// Removes by command id and by index, as a client does, and records what it saw.
class Trimmer : public CefContextMenuHandler {
 public:
  std::set<int> removed;
  bool dropFirst = false;
  std::vector<int> seen;
  void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                           CefRefPtr<CefMenuModel> model) override {
    for (std::size_t i = 0; i < model->GetCount(); ++i) seen.push_back(model->GetCommandIdAt(i));
    for (int id : removed) model->Remove(id);
    if (dropFirst && model->GetCount() > 0) model->RemoveAt(0);
    EXPECT_FALSE(model->AddItem(1, "x"));
  }
  IMPLEMENT_REFCOUNTING(Trimmer);
};

std::vector<WebKitContextMenuAction> Actions(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> out;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    out.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(node->data)));
  }
  return out;
}

WebKitContextMenu* PageMenu() {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                      WEBKIT_CONTEXT_MENU_ACTION_RELOAD}) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  }
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_COPY));
  webkit_context_menu_append(menu,
                             webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
  return menu;
}

TEST(ContextMenu, HandlerSeesEngineIdsAndWebKitShowsWhatItLeaves) {
  struct Case {
    std::set<int> removed;
    bool dropFirst;
    std::vector<WebKitContextMenuAction> shown;
  } cases[] = {
      {{}, false,
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}},
      // Back, forward and reload go; the separator then leads and the handler drops it by index.
      {{100, 101, 102}, true, {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}},
      // An id the menu does not hold removes nothing.
      {{132}, false,
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}},
  };
  for (const auto& c : cases) {
    WebKitContextMenu* menu = PageMenu();
    CefRefPtr<Trimmer> trimmer(new Trimmer);
    trimmer->removed = c.removed;
    trimmer->dropFirst = c.dropFirst;
    TrimContextMenu(menu, *trimmer, nullptr, nullptr, nullptr);
    EXPECT_EQ(trimmer->seen, (std::vector<int>{100, 101, 102, kMenuSeparator, 113, kUnnamedMenuCommand}));
    EXPECT_EQ(Actions(menu), c.shown);
    g_object_unref(menu);
  }
}

}  // namespace
}  // namespace cef_internal
