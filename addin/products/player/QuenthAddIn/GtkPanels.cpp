#include "products/player/QuenthAddIn/GtkPanels.h"

#include <gtk/gtk.h>

#include <string>

#include "appkit/NSGraphicsContext.h"
#include "platform/PlayerTrace.h"

namespace {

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
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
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
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    GtkSettle();
    if (response >= 0 && static_cast<size_t>(response) < buttons.size())
        buttons[static_cast<size_t>(response)]->mouseDown();
    return ZV_ZRDialogPanel::kModalAbort;
}

void InstallGtkPanels() {
    MacFileDialogs::s_panelHost = &RunGtkFilePanel;
    ZV_ZRDialogPanel::s_modalHost = &RunGtkDialogPanel;
}
