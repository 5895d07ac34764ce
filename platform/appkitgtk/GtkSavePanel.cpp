#include "appkitgtk/GtkSavePanel.h"

#include <gtk/gtk.h>

std::optional<std::string> GtkSavePanel::run(const std::string& title, const std::string& directory,
                                             const std::string& name) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  if (!directory.empty() && g_file_test(directory.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, directory.c_str());
  }
  if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
  std::optional<std::string> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
      chosen = path;
      g_free(path);
    }
  }
  gtk_widget_destroy(dialog);
  // The dialog's window leaves the screen before the caller goes on.
  while (gtk_events_pending()) gtk_main_iteration();
  return chosen;
}
