#include "src/webkit/context_menu.h"

#include <algorithm>
#include <vector>

namespace cef_internal {

namespace {

// The engine's menu command ids.
constexpr int kMenuBack = 100;
constexpr int kMenuForward = 101;
constexpr int kMenuReload = 102;
constexpr int kMenuStopLoad = 104;
constexpr int kMenuCut = 112;
constexpr int kMenuCopy = 113;
constexpr int kMenuPaste = 114;
constexpr int kMenuDelete = 115;
constexpr int kMenuSelectAll = 116;
constexpr int kMenuSpellingSuggestion = 200;
constexpr int kMenuNoSpellingSuggestions = 205;
constexpr int kMenuAddToDictionary = 206;

class Params : public CefContextMenuParams {
 public:
  explicit Params(WebKitHitTestResult* hit) {
    if (!hit) return;
    if (const char* link = webkit_hit_test_result_get_link_uri(hit)) link_ = link;
    editable_ = webkit_hit_test_result_context_is_editable(hit);
  }
  int GetXCoord() override { return 0; }
  int GetYCoord() override { return 0; }
  CefString GetLinkUrl() override { return link_; }
  CefString GetSelectionText() override { return CefString(); }
  bool IsEditable() override { return editable_; }

 private:
  std::string link_;
  bool editable_ = false;
  IMPLEMENT_REFCOUNTING(Params);
};

// The menu's items in order; removing from the model only forgets them here, WebKit's menu is
// trimmed to what is left once the handler returns.
class Model : public CefMenuModel {
 public:
  explicit Model(WebKitContextMenu* menu) {
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
      items_.push_back(WEBKIT_CONTEXT_MENU_ITEM(node->data));
    }
  }
  const std::vector<WebKitContextMenuItem*>& items() const { return items_; }

  bool Clear() override {
    items_.clear();
    return true;
  }
  std::size_t GetCount() override { return items_.size(); }
  int GetCommandIdAt(std::size_t index) override {
    if (index >= items_.size()) return kMenuSeparator;
    WebKitContextMenuItem* item = items_[index];
    if (webkit_context_menu_item_is_separator(item)) return kMenuSeparator;
    return ContextMenuCommandId(webkit_context_menu_item_get_stock_action(item));
  }
  // WebKit's menu holds only its own actions: nothing can be added to it from here.
  bool AddItem(int, const CefString&) override { return false; }
  bool AddSeparator() override { return false; }
  bool Remove(int command_id) override {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (GetCommandIdAt(i) == command_id) return RemoveAt(i);
    }
    return false;
  }
  bool RemoveAt(std::size_t index) override {
    if (index >= items_.size()) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
  }

 private:
  std::vector<WebKitContextMenuItem*> items_;
  IMPLEMENT_REFCOUNTING(Model);
};

}  // namespace

int ContextMenuCommandId(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return kMenuBack;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return kMenuForward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return kMenuStopLoad;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return kMenuReload;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return kMenuCut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return kMenuCopy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return kMenuPaste;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return kMenuDelete;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return kMenuSelectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: return kMenuSpellingSuggestion;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return kMenuNoSpellingSuggestions;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return kMenuAddToDictionary;
    default: return kUnnamedMenuCommand;
  }
}

void TrimContextMenu(WebKitContextMenu* menu, CefContextMenuHandler& handler, CefRefPtr<CefBrowser> browser,
                     CefRefPtr<CefFrame> frame, WebKitHitTestResult* hit) {
  CefRefPtr<Model> model(new Model(menu));
  handler.OnBeforeContextMenu(browser, frame, new Params(hit), model.get());
  const auto& kept = model->items();
  std::vector<WebKitContextMenuItem*> gone;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    if (std::find(kept.begin(), kept.end(), item) == kept.end()) gone.push_back(item);
  }
  for (WebKitContextMenuItem* item : gone) webkit_context_menu_remove(menu, item);
}

}  // namespace cef_internal
