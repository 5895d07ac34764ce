#include "products/player/QuenthAddIn/GtkStatusItem.h"

#include <gtk/gtk.h>

#include <map>

namespace {

// GtkStatusIcon is the toolkit's only way into the X11 tray; it is kept for that.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

constexpr const char kTagKey[] = "quenth-status-tag";
// Shown when the item has no icon of its own.
constexpr const char kStockIcon[] = "video-display";

struct Shown {
    GtkStatusIcon* icon = nullptr;
    GtkWidget* menu = nullptr;
};

std::map<const ZV_StatusItemController*, Shown>& ShownItems() {
    static std::map<const ZV_StatusItemController*, Shown> items;
    return items;
}

void DropMenu(Shown& shown) {
    if (shown.menu == nullptr) return;
    GtkWidget* menu = shown.menu;
    shown.menu = nullptr;
    gtk_widget_destroy(menu);
    g_object_unref(menu);
}

void OnChosen(GtkMenuItem* entry, gpointer data) {
    auto* item = static_cast<ZV_StatusItemController*>(data);
    item->handleMenuSelection(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(entry), kTagKey)));
}

GtkWidget* MenuOf(ZV_StatusItemController* item, const std::vector<StatusMenuItem>& entries) {
    GtkWidget* menu = gtk_menu_new();
    for (const StatusMenuItem& entry : entries) {
        GtkWidget* widget = nullptr;
        if (entry.tag < 0) {
            widget = gtk_separator_menu_item_new();
        } else if (entry.tag >= ZV_StatusItemController::kFirstDisplayTag) {
            widget = gtk_check_menu_item_new_with_label(entry.title.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked ? TRUE : FALSE);
        } else {
            widget = gtk_menu_item_new_with_label(entry.title.c_str());
        }
        if (entry.tag >= 0) {
            gtk_widget_set_sensitive(widget, entry.enabled ? TRUE : FALSE);
            g_object_set_data(G_OBJECT(widget), kTagKey, GINT_TO_POINTER(entry.tag));
            if (!entry.submenu.empty())
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), MenuOf(item, entry.submenu));
            else
                g_signal_connect(widget, "activate", G_CALLBACK(OnChosen), item);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    return menu;
}

void OpenMenu(ZV_StatusItemController* item, guint button, guint32 time) {
    auto found = ShownItems().find(item);
    if (found == ShownItems().end()) return;
    Shown& shown = found->second;
    DropMenu(shown);
    item->validateMenuItems();
    shown.menu = MenuOf(item, item->menu());
    g_object_ref_sink(shown.menu);
    gtk_menu_popup(GTK_MENU(shown.menu), nullptr, nullptr, gtk_status_icon_position_menu, shown.icon, button, time);
}

void OnPopup(GtkStatusIcon*, guint button, guint32 time, gpointer data) {
    OpenMenu(static_cast<ZV_StatusItemController*>(data), button, time);
}

void OnActivate(GtkStatusIcon*, gpointer data) {
    OpenMenu(static_cast<ZV_StatusItemController*>(data), 1, gtk_get_current_event_time());
}

class GtkStatusItemView final : public StatusItemView {
public:
    void Show(ZV_StatusItemController* item) override {
        Hide(item);
        GtkStatusIcon* icon = item->iconPath().empty() ? gtk_status_icon_new_from_icon_name(kStockIcon)
                                                       : gtk_status_icon_new_from_file(item->iconPath().c_str());
        if (!item->title().empty()) gtk_status_icon_set_title(icon, item->title().c_str());
        gtk_status_icon_set_tooltip_text(icon, item->toolTip().c_str());
        g_signal_connect(icon, "popup-menu", G_CALLBACK(OnPopup), item);
        g_signal_connect(icon, "activate", G_CALLBACK(OnActivate), item);
        gtk_status_icon_set_visible(icon, TRUE);
        ShownItems()[item].icon = icon;
    }
    void Hide(ZV_StatusItemController* item) override {
        auto found = ShownItems().find(item);
        if (found == ShownItems().end()) return;
        Shown shown = found->second;
        ShownItems().erase(found);
        DropMenu(shown);
        gtk_status_icon_set_visible(shown.icon, FALSE);
        g_object_unref(shown.icon);
    }
};

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

void InstallGtkStatusItem() {
    static GtkStatusItemView view;
    ZV_StatusItemController::s_view = &view;
}

GtkStatusIcon* GtkStatusItemIcon(const ZV_StatusItemController* item) {
    auto found = ShownItems().find(item);
    return found != ShownItems().end() ? found->second.icon : nullptr;
}

GtkWidget* GtkStatusItemMenu(const ZV_StatusItemController* item) {
    auto found = ShownItems().find(item);
    return found != ShownItems().end() ? found->second.menu : nullptr;
}
