#include "products/player/QuenthAddIn/GtkPanels.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appkit/NSGraphicsContext.h"
#include "platform/PlayerTrace.h"
#include "products/player/QuenthAddIn/ShutdownSignals.h"

namespace {

// The movie's window, whose transients the dialogs are (0: none).
unsigned long s_dialogOwner = 0;

gboolean ShowsEntry(const GtkFileFilterInfo* info, gpointer data) {
    const auto* panel = static_cast<const MacFileDialogs::Panel*>(data);
    return info->filename == nullptr || !panel->shouldEnable || panel->shouldEnable(info->filename);
}

}  // namespace

bool GtkReady() {
    // Once per process: a display GTK cannot open stays unusable. The runtime keeps the C
    // locale's numbers: GTK leaves the locale as it is.
    static const bool ready = [] {
        // GTK's fonts are cairo's and live to the end: the toolkit's own must not be let go then.
        NSGraphicsContext::keepFontsAtExit();
        gtk_disable_setlocale();
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return ready;
}

void GtkSettle() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void SetGtkDialogOwner(unsigned long window) { s_dialogOwner = window; }

int RunGtkModalDialog(GtkWidget* dialog) {
    gtk_widget_realize(dialog);
    GdkWindow* own = gtk_widget_get_window(dialog);
    GdkWindow* owner = nullptr;
    if (s_dialogOwner != 0 && own != nullptr && GDK_IS_X11_WINDOW(own))
        owner = gdk_x11_window_foreign_new_for_display(gdk_window_get_display(own), s_dialogOwner);
    if (owner != nullptr) gdk_window_set_transient_for(own, owner);
    // The main loop that serves the shut-down signals waits beneath the dialog: a signal cancels
    // it, and the byte left in the pipe ends the run once the main loop has it again.
    struct Watch {
        GtkWidget* dialog;
        guint source = 0;
    } watch{dialog};
    if (const int signals = ShutdownSignals::ReadFd(); signals >= 0)
        watch.source = g_unix_fd_add(
            signals, G_IO_IN,
            +[](gint, GIOCondition, gpointer data) {
                auto* self = static_cast<Watch*>(data);
                self->source = 0;
                gtk_dialog_response(GTK_DIALOG(self->dialog), GTK_RESPONSE_CANCEL);
                return G_SOURCE_REMOVE;
            },
            &watch);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (watch.source != 0) g_source_remove(watch.source);
    if (owner != nullptr) g_object_unref(owner);
    return response;
}

void RunGtkFilePanel(MacFileDialogs::Panel& panel) {
    panel.chosen.clear();
    if (!GtkReady()) {
        PlayerTrace("file panel \"%s\" not shown: no display for it, cancelled\n", panel.title.c_str());
        return;
    }
    const GtkFileChooserAction action = panel.save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : panel.canChooseDirectories && !panel.canChooseFiles
                                            ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(panel.title.c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                    panel.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, !panel.save && panel.allowsMultipleSelection);
    if (!panel.directory.empty()) gtk_file_chooser_set_current_folder(chooser, panel.directory.c_str());
    if (panel.save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!panel.nameFieldStringValue.empty())
            gtk_file_chooser_set_current_name(chooser, panel.nameFieldStringValue.c_str());
    } else if (panel.shouldEnable) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, &ShowsEntry, &panel, nullptr);
        gtk_file_chooser_set_filter(chooser, filter);
    }
    if (RunGtkModalDialog(dialog) == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        for (GSList* file = files; file != nullptr; file = file->next)
            panel.chosen.emplace_back(static_cast<const char*>(file->data));
        g_slist_free_full(files, g_free);
    }
    gtk_widget_destroy(dialog);
    GtkSettle();
}

int32_t RunGtkDialogPanel(ZV_ZRDialogPanel& panel) {
    if (!GtkReady()) {
        PlayerTrace("dialog \"%s\" not shown: no display for it, answered as closed\n", panel.title().c_str());
        return ZV_ZRDialogPanel::kModalAbort;
    }
    const std::string message = panel.messageField() != nullptr ? panel.messageField()->string : std::string();
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), panel.title().c_str());
    const auto& buttons = panel.buttons();
    for (size_t i = 0; i < buttons.size(); ++i) {
        // Button labels read "_" as a mnemonic mark: a title's own stays a letter.
        std::string label;
        for (char c : buttons[i]->title) label += c == '_' ? std::string("__") : std::string(1, c);
        gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), static_cast<gint>(i));
        if (buttons[i].get() == panel.DefaultButton())
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<gint>(i));
    }
    const gint response = RunGtkModalDialog(dialog);
    gtk_widget_destroy(dialog);
    GtkSettle();
    if (response >= 0 && static_cast<size_t>(response) < buttons.size())
        buttons[static_cast<size_t>(response)]->mouseDown();
    return ZV_ZRDialogPanel::kModalAbort;
}

namespace {

// Lets the stage's pointer grab go (set by the program; empty headless).
std::function<void()> s_releaseStagePointer;

struct MenuPick {
    NSMenu* menu = nullptr;
    size_t index = 0;
};

// A menu of GTK items for the toolkit menu; a pick is noted in picked (the item's menu and index).
GtkWidget* GtkMenuOf(NSMenu& menu, MenuPick* picked, std::vector<std::unique_ptr<MenuPick>>* slots) {
    GtkWidget* gtkMenu = gtk_menu_new();
    for (size_t i = 0; i < menu.numberOfItems(); ++i) {
        NSMenuItem* item = menu.itemAtIndex(i);
        if (item->isSeparatorItem()) {
            gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), gtk_separator_menu_item_new());
            continue;
        }
        GtkWidget* gtkItem = gtk_menu_item_new_with_label(item->title().c_str());
        gtk_widget_set_sensitive(gtkItem, item->isEnabled() ? TRUE : FALSE);
        if (item->submenu() != nullptr) {
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(gtkItem), GtkMenuOf(*item->submenu(), picked, slots));
        } else {
            slots->push_back(std::make_unique<MenuPick>(MenuPick{&menu, i}));
            g_object_set_data(G_OBJECT(gtkItem), "pick", slots->back().get());
            g_signal_connect(gtkItem, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                                 *static_cast<MenuPick*>(data) =
                                     *static_cast<MenuPick*>(g_object_get_data(G_OBJECT(self), "pick"));
                             }),
                             picked);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), gtkItem);
    }
    return gtkMenu;
}

}  // namespace

void RunGtkContextMenu(NSMenu& menu, int32_t /*x*/, int32_t /*y*/) {
    MenuPick picked;
    if (!GtkReady()) {
        PlayerTrace("context menu: no display for the menu");
        menu.endTracking();
        return;
    }
    std::vector<std::unique_ptr<MenuPick>> slots;
    GtkWidget* gtkMenu = GtkMenuOf(menu, &picked, &slots);
    gtk_widget_show_all(gtkMenu);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect_swapped(gtkMenu, "deactivate", G_CALLBACK(g_main_loop_quit), loop);
    // The menu's window is named, so that it can be found on the display.
    if (GtkWidget* top = gtk_widget_get_toplevel(gtkMenu); GTK_IS_WINDOW(top))
        gtk_window_set_title(GTK_WINDOW(top), "Player menu");
    // The press that opens the menu came on the stage's own X connection, whose implicit grab holds
    // the pointer while the button is down: the menu's grab fails unless that one goes first.
    if (s_releaseStagePointer) s_releaseStagePointer();
    // The menu opens at the pointer's place on the root window. The press is not GTK's event: the
    // trigger is a press of the right button now on the seat's pointer.
    GdkWindow* root = gdk_get_default_root_window();
    GdkRectangle at{0, 0, 1, 1};
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(root));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    if (GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default()); seat != nullptr) {
        GdkDevice* pointer = gdk_seat_get_pointer(seat);
        gdk_window_get_device_position(root, pointer, &at.x, &at.y, nullptr);
        gdk_event_set_device(trigger, pointer);
    }
    // The button that opened the menu may come up long after it shows (a held press): where no item
    // is under it, that release leaves the menu open; over an item it picks the item.
    bool opening = true;
    g_signal_connect(gtkMenu, "button-release-event", G_CALLBACK(+[](GtkWidget* self, GdkEvent*, gpointer data) {
                         bool& first = *static_cast<bool*>(data);
                         const bool keep = first && gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(self)) == nullptr;
                         first = false;
                         return keep ? TRUE : FALSE;
                     }),
                     &opening);
    gtk_menu_popup_at_rect(GTK_MENU(gtkMenu), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    // As under a dialog, a shut-down signal leaves the menu; the main loop then ends the run.
    guint signalWatch = 0;
    if (const int signals = ShutdownSignals::ReadFd(); signals >= 0)
        signalWatch = g_unix_fd_add(
            signals, G_IO_IN,
            +[](gint, GIOCondition, gpointer data) -> gboolean {
                gtk_menu_shell_deactivate(GTK_MENU_SHELL(data));
                return G_SOURCE_CONTINUE;
            },
            gtkMenu);
    if (gtk_widget_get_visible(gtkMenu)) g_main_loop_run(loop);
    if (signalWatch != 0) g_source_remove(signalWatch);
    g_main_loop_unref(loop);
    gtk_widget_destroy(gtkMenu);
    GtkSettle();
    // The toolkit ends tracking before it sends the pick's action.
    menu.endTracking();
    if (picked.menu != nullptr) (void)picked.menu->performActionForItemAtIndex(picked.index);
}

void SetGtkMenuStagePointerRelease(std::function<void()> release) { s_releaseStagePointer = std::move(release); }

void InstallGtkPanels() {
    MacFileDialogs::s_panelHost = &RunGtkFilePanel;
    ZV_ZRDialogPanel::s_modalHost = &RunGtkDialogPanel;
    MacPlatformMenus::s_popUpHost = &RunGtkContextMenu;
}
