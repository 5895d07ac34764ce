#include "appkitgtk/GtkOpenPanel.h"

#include "mac/NSOpenPanel.h"

#include <gtk/gtk.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

constexpr int kPopUpSpacing = 0;

struct Sheet {
  std::shared_ptr<NSOpenPanel> panel;
  GtkFileChooser* chooser = nullptr;
  bool answered = false;
};

// Ends the panel once; the panel is kept alive across end(), whose completion may drop the last
// other reference.
void answer(Sheet& sheet, int response, std::vector<std::string> chosen) {
  if (sheet.answered) return;
  sheet.answered = true;
  const std::shared_ptr<NSOpenPanel> panel = sheet.panel;
  panel->end(response, std::move(chosen));
}

// The panel's types match regardless of case, as file types do on the panel's own platform;
// GTK 3's patterns are case-sensitive.
std::string caseFreePattern(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // A bracket holding one character matches that character literally.
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// No types: any file.
void applyTypes(GtkFileChooser* chooser, const std::vector<std::string>& types) {
  GtkFileFilter* filter = gtk_file_filter_new();
  if (types.empty()) gtk_file_filter_add_pattern(filter, "*");
  for (const auto& type : types) gtk_file_filter_add_pattern(filter, caseFreePattern(type).c_str());
  gtk_file_chooser_set_filter(chooser, filter);
}

void onFormatChanged(GtkComboBox* combo, gpointer data) {
  auto* sheet = static_cast<Sheet*>(data);
  const std::shared_ptr<NSAccessoryView>& accessory = sheet->panel->accessoryView;
  if (!accessory) return;
  accessory->popUp.selectedIndex = gtk_combo_box_get_active(combo);
  if (accessory->popUp.action) accessory->popUp.action(accessory->popUp);
  applyTypes(sheet->chooser, sheet->panel->allowedFileTypes);
}

void onResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* sheet = static_cast<Sheet*>(data);
  std::vector<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(sheet->chooser);
    for (GSList* name = names; name != nullptr; name = name->next) {
      chosen.emplace_back(static_cast<const char*>(name->data));
      g_free(name->data);
    }
    g_slist_free(names);
  }
  const bool confirmed = response == GTK_RESPONSE_ACCEPT && !chosen.empty();
  answer(*sheet, confirmed ? NSModalResponseOK : NSModalResponseCancel, std::move(chosen));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkWidget* popUpRow(const NSAccessoryView& accessory, Sheet* sheet) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kPopUpSpacing);
  GtkWidget* label = gtk_label_new(accessory.label.text.c_str());
  gtk_widget_set_size_request(label, static_cast<int>(accessory.label.frame.width),
                              static_cast<int>(accessory.label.frame.height));
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
  GtkWidget* combo = gtk_combo_box_text_new();
  for (const auto& title : accessory.popUp.titles) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), title.c_str());
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), accessory.popUp.selectedIndex);
  gtk_widget_set_size_request(combo, static_cast<int>(accessory.popUp.frame.width),
                              static_cast<int>(accessory.popUp.frame.height));
  g_signal_connect(combo, "changed", G_CALLBACK(onFormatChanged), sheet);
  gtk_box_pack_start(GTK_BOX(row), combo, FALSE, FALSE, 0);
  gtk_widget_show_all(row);
  return row;
}

}  // namespace

GtkWidget* GtkOpenPanel::show(const std::shared_ptr<NSOpenPanel>& panel, GtkWindow* parent) {
  const bool folders = panel->canChooseDirectories && !panel->canChooseFiles;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Open", parent, folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  // A sheet holds its window until it is answered.
  if (parent != nullptr) gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto* sheet = new Sheet{panel, GTK_FILE_CHOOSER(dialog)};
  g_object_set_data_full(G_OBJECT(dialog), "quenth-open-panel", sheet,
                         [](gpointer data) { delete static_cast<Sheet*>(data); });
  gtk_file_chooser_set_select_multiple(sheet->chooser, panel->allowsMultipleSelection);
  applyTypes(sheet->chooser, panel->allowedFileTypes);
  if (panel->accessoryView) {
    gtk_file_chooser_set_extra_widget(sheet->chooser, popUpRow(*panel->accessoryView, sheet));
  }
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), sheet);
  // A chooser destroyed unanswered (the application ending) still cancels its sheet.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     answer(*static_cast<Sheet*>(data), NSModalResponseCancel, {});
                   }),
                   sheet);
  gtk_widget_show(dialog);
  return dialog;
}
