#include "products/player/QuenthAddIn/GtkScreenShareDialog.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/PlayerTrace.h"
#include "products/player/QuenthAddIn/GtkPanels.h"

namespace {

using Dialog = ZV_ScreenShareDialogController;

enum Response : gint { kHelp = 1, kEnable = 2 };
constexpr int kThumbnailWidth = 160;

// The widgets that show the controller's state; refreshed after each change.
struct Widgets {
    Dialog* dialog = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* notebook = nullptr;
    GtkWidget* instruction = nullptr;
    GtkWidget* prompt = nullptr;
    GtkWidget* enable = nullptr;
    GtkWidget* list = nullptr;
    GtkWidget* scroller = nullptr;
    GtkWidget* monitorCaption = nullptr;
    GtkWidget* monitor = nullptr;
    GtkWidget* fullScreen = nullptr;
    GtkWidget* fullScreenCaption = nullptr;
    GtkWidget* share = nullptr;
    bool refreshing = false;
};

GdkPixbuf* Thumbnail(const desktop::RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0) return nullptr;
    GdkPixbuf* full = gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                               image.height, static_cast<int>(image.stride), nullptr, nullptr);
    const int height = std::max(1, image.height * kThumbnailWidth / std::max(1, image.width));
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, kThumbnailWidth, height, GDK_INTERP_BILINEAR);
    g_object_unref(full);
    return scaled;
}

void Show(GtkWidget* widget, bool shown) { gtk_widget_set_visible(widget, shown ? TRUE : FALSE); }

void RefreshPopup(Widgets& w) {
    const auto& popup = w.dialog->monitorForWindowSharing();
    Show(w.monitor, !popup.hidden);
    Show(w.monitorCaption, !w.dialog->monitorText().isHidden());
    gtk_widget_set_sensitive(w.monitor, popup.enabled ? TRUE : FALSE);
    gtk_combo_box_set_active(GTK_COMBO_BOX(w.monitor), popup.selectedIndex);
    gtk_widget_set_sensitive(w.share, w.dialog->shareButton().isEnabled() ? TRUE : FALSE);
}

void Refresh(Widgets& w) {
    w.refreshing = true;
    Dialog& d = *w.dialog;
    gtk_label_set_text(GTK_LABEL(w.instruction), d.whitelistText().string.c_str());
    Show(w.instruction, !d.whitelistText().isHidden());
    gtk_label_set_text(GTK_LABEL(w.prompt), d.accessibilityText().string.c_str());
    Show(w.prompt, !d.accessibilityText().isHidden());
    Show(w.enable, !d.enableButton().isHidden());
    GList* rows = gtk_container_get_children(GTK_CONTAINER(w.list));
    for (GList* row = rows; row != nullptr; row = row->next) gtk_widget_destroy(GTK_WIDGET(row->data));
    g_list_free(rows);
    for (const ScreenShareItem& item : d.screenShareItems()) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        const desktop::RgbaImage* picture = item.image != nullptr ? item.image.get() : item.icon.get();
        if (GdkPixbuf* pixbuf = picture != nullptr ? Thumbnail(*picture) : nullptr) {
            gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf), FALSE, FALSE, 0);
            g_object_unref(pixbuf);
        } else if (!item.iconName.empty()) {
            gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_icon_name("computer", GTK_ICON_SIZE_DIALOG), FALSE,
                               FALSE, 0);
        }
        gtk_box_pack_start(GTK_BOX(box), gtk_label_new(item.name.c_str()), FALSE, FALSE, 0);
        gtk_list_box_insert(GTK_LIST_BOX(w.list), box, -1);
    }
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(w.list), d.collectionView().multipleSelection ? GTK_SELECTION_MULTIPLE
                                                                                               : GTK_SELECTION_BROWSE);
    for (int32_t index : d.collectionView().selectionIndexes) {
        if (GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(w.list), index))
            gtk_list_box_select_row(GTK_LIST_BOX(w.list), row);
    }
    gtk_widget_show_all(w.list);
    Show(w.scroller, !d.collectionView().hidden);
    GtkComboBoxText* monitor = GTK_COMBO_BOX_TEXT(w.monitor);
    gtk_combo_box_text_remove_all(monitor);
    for (const std::string& name : d.monitorForWindowSharing().items)
        gtk_combo_box_text_append_text(monitor, name.c_str());
    RefreshPopup(w);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.fullScreen),
                                 d.checkFullScreen().state() == NSControlStateValueOn ? TRUE : FALSE);
    Show(w.fullScreen, !d.checkFullScreen().isHidden());
    gtk_widget_set_sensitive(w.fullScreen, d.checkFullScreen().isEnabled() ? TRUE : FALSE);
    Show(w.fullScreenCaption, !d.fullScreenText().isHidden());
    w.refreshing = false;
}

void OnSwitchPage(GtkNotebook*, GtkWidget*, guint page, gpointer data) {
    auto& w = *static_cast<Widgets*>(data);
    if (w.refreshing) return;
    const auto& ids = w.dialog->tabView().identifiers;
    if (page >= ids.size()) return;
    w.dialog->tabViewShouldSelectTabViewItem(ids[page]);
    Refresh(w);
}

void OnSelectionChanged(GtkListBox* list, gpointer data) {
    auto& w = *static_cast<Widgets*>(data);
    if (w.refreshing) return;
    std::vector<int32_t> indexes;
    GList* selected = gtk_list_box_get_selected_rows(list);
    for (GList* row = selected; row != nullptr; row = row->next)
        indexes.push_back(gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(row->data)));
    g_list_free(selected);
    w.dialog->selectItems(indexes);
    w.refreshing = true;
    RefreshPopup(w);
    w.refreshing = false;
}

void OnMonitorChanged(GtkComboBox* combo, gpointer data) {
    auto& w = *static_cast<Widgets*>(data);
    if (!w.refreshing) w.dialog->selectMonitor(gtk_combo_box_get_active(combo));
}

void OnFullScreenToggled(GtkToggleButton* button, gpointer data) {
    auto& w = *static_cast<Widgets*>(data);
    if (!w.refreshing)
        w.dialog->checkFullScreen().setState(gtk_toggle_button_get_active(button) ? NSControlStateValueOn
                                                                                  : NSControlStateValueOff);
}

}  // namespace

void RunGtkScreenShareDialog(Dialog& dialog) {
    if (!GtkReady()) {
        PlayerTrace("dialog \"%s\" not shown: no display for it, declined\n", kScreenShareDialogTitle);
        dialog.cancel();
        return;
    }
    Widgets w;
    w.dialog = &dialog;
    w.window = gtk_dialog_new_with_buttons(kScreenShareDialogTitle, nullptr, GTK_DIALOG_MODAL, "_Help", kHelp,
                                           "_Cancel", GTK_RESPONSE_CANCEL, "_Share", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(w.window), GTK_RESPONSE_ACCEPT);
    gtk_window_set_keep_above(GTK_WINDOW(w.window), TRUE);
    w.share = gtk_dialog_get_widget_for_response(GTK_DIALOG(w.window), GTK_RESPONSE_ACCEPT);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(w.window));
    w.notebook = gtk_notebook_new();
    const auto& tabs = dialog.tabView();
    for (size_t i = 0; i < tabs.identifiers.size(); ++i) {
        gtk_notebook_append_page(GTK_NOTEBOOK(w.notebook), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0),
                                 gtk_label_new(tabs.labels[i].c_str()));
    }
    gtk_box_pack_start(GTK_BOX(content), w.notebook, FALSE, FALSE, 0);
    w.instruction = gtk_label_new("");
    w.prompt = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(w.prompt), TRUE);
    w.enable = gtk_button_new_with_label("Enable");
    w.list = gtk_list_box_new();
    w.scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(w.scroller), 240);
    gtk_container_add(GTK_CONTAINER(w.scroller), w.list);
    w.monitorCaption = gtk_label_new(dialog.monitorText().string.c_str());
    w.monitor = gtk_combo_box_text_new();
    w.fullScreen = gtk_check_button_new();
    w.fullScreenCaption = gtk_label_new("Show the shared screen full screen to participants");
    GtkWidget* checkRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_pack_start(GTK_BOX(checkRow), w.fullScreen, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(checkRow), w.fullScreenCaption, FALSE, FALSE, 0);
    for (GtkWidget* widget : {w.instruction, w.prompt, w.enable, w.scroller, w.monitorCaption, w.monitor, checkRow})
        gtk_box_pack_start(GTK_BOX(content), widget, widget == w.scroller, TRUE, 4);
    gtk_widget_show_all(w.window);
    for (size_t i = 0; i < tabs.identifiers.size(); ++i)
        if (tabs.identifiers[i] == tabs.selected) gtk_notebook_set_current_page(GTK_NOTEBOOK(w.notebook), int(i));
    Refresh(w);
    g_signal_connect(w.notebook, "switch-page", G_CALLBACK(OnSwitchPage), &w);
    g_signal_connect(w.list, "selected-rows-changed", G_CALLBACK(OnSelectionChanged), &w);
    g_signal_connect(w.monitor, "changed", G_CALLBACK(OnMonitorChanged), &w);
    g_signal_connect(w.fullScreen, "toggled", G_CALLBACK(OnFullScreenToggled), &w);
    g_signal_connect_swapped(w.enable, "clicked",
                             G_CALLBACK(+[](GtkDialog* window) { gtk_dialog_response(window, kEnable); }), w.window);
    for (;;) {
        const gint response = gtk_dialog_run(GTK_DIALOG(w.window));
        if (response == kHelp) {
            dialog.help();
            continue;
        }
        // Return with nothing chosen yet shares nothing and keeps the dialog.
        if (response == GTK_RESPONSE_ACCEPT && !dialog.shareButton().isEnabled()) continue;
        gtk_widget_destroy(w.window);
        GtkSettle();
        if (response == GTK_RESPONSE_ACCEPT)
            dialog.share();
        else if (response == kEnable)
            dialog.launchAccessibility();
        else
            dialog.cancel();
        return;
    }
}

void InstallGtkScreenShareDialog() {
    ZV_ScreenShareDialogController::s_dialogHost = &RunGtkScreenShareDialog;
    ZV_ScreenShareDialogController::s_openLocation = [](const std::string& location) {
        const std::string uri = location.find("://") != std::string::npos ? location : "file://" + location;
        GError* error = nullptr;
        if (!gtk_show_uri_on_window(nullptr, uri.c_str(), GDK_CURRENT_TIME, &error)) {
            PlayerTrace("could not open %s: %s\n", uri.c_str(), error != nullptr ? error->message : "");
            if (error != nullptr) g_error_free(error);
        }
    };
}
