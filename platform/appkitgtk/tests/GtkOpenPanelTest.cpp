// A file-open sheet under the window server on a private Xvfb with openbox: GTK's chooser shows
// over the sheet's window with the panel's types as its filter (in any case), the accessory
// pop-up under the list switches the filter through the panel's action, and the chooser's answer
// (a file, Escape, or the chooser going away) ends the panel exactly once. GTK runs in a child
// process of this test.
#include <gtest/gtest.h>

#include "appkit/NSWindowRenderer.h"
#include "appkitgtk/GtkWindowServer.h"
#include "appkitgtk/testing/GtkScreenProbe.h"
#include "mac/NSOpenPanel.h"

#include <gtk/gtk.h>

// After gtest and GTK: X11's macros would change their names.
#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {
using appkitgtk::testing::GtkScreenProbe;
using appkitgtk::testing::pumpUntil;
constexpr const char kInnerSwitch[] = "APPKITGTK_OPEN_PANEL_UNDER_XVFB";

struct Answer {
  int calls = 0;
  int response = -1;
  std::vector<std::string> files;
};

// A panel set up as the page's upload sheet is: png and jpg, or all files from the pop-up.
std::shared_ptr<NSOpenPanel> uploadPanel() {
  auto panel = NSOpenPanel::openPanel();
  panel->allowedFileTypes = {"png", "jpg"};
  auto accessory = std::make_shared<NSAccessoryView>();
  accessory->label.text = "Format:";
  accessory->label.frame = NSRect{0, 0, 60, 22};
  accessory->popUp.frame = NSRect{60, 2, 340, 22};
  accessory->popUp.titles = {"*.png, *.jpg", "All Files (*)"};
  std::weak_ptr<NSOpenPanel> weak = panel;
  accessory->popUp.action = [weak](NSPopUpButton& sender) {
    if (auto p = weak.lock()) p->allowedFileTypes = sender.selectedIndex == 0 ? std::vector<std::string>{"png", "jpg"}
                                                                              : std::vector<std::string>{};
  };
  panel->accessoryView = accessory;
  return panel;
}

void begin(const std::shared_ptr<NSOpenPanel>& panel, NSWindow& window, Answer& answer) {
  std::weak_ptr<NSOpenPanel> weak = panel;
  panel->beginSheetModalForWindow(&window, [&answer, weak](int response) {
    ++answer.calls;
    answer.response = response;
    if (auto p = weak.lock()) answer.files = p->filenames;
  });
}

GtkFileChooserDialog* shownChooser() {
  GtkFileChooserDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_FILE_CHOOSER_DIALOG(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

bool passes(GtkFileChooser* chooser, const char* name) {
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  if (filter == nullptr) return true;
  GtkFileFilterInfo info{};
  info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
  info.display_name = name;
  info.filename = name;
  return gtk_file_filter_filter(filter, &info) != FALSE;
}

GtkComboBox* formatPopUp(GtkFileChooser* chooser, std::string& label) {
  GtkWidget* row = gtk_file_chooser_get_extra_widget(chooser);
  if (row == nullptr) return nullptr;
  GtkComboBox* combo = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(row));
  for (GList* c = children; c != nullptr; c = c->next) {
    if (GTK_IS_LABEL(c->data)) label = gtk_label_get_text(GTK_LABEL(c->data));
    if (GTK_IS_COMBO_BOX(c->data)) combo = GTK_COMBO_BOX(c->data);
  }
  g_list_free(children);
  return combo;
}
}  // namespace

TEST(GtkOpenPanel, SheetsUnderXvfb) { appkitgtk::testing::RunCasesUnderXvfb(kInnerSwitch, "GtkOpenPanel.Inside"); }

TEST(GtkOpenPanel, Inside) {
  if (std::getenv(kInnerSwitch) == nullptr) GTEST_SKIP() << "run by SheetsUnderXvfb";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(GtkWindowServer::install(GtkWindowServer::Options{}));
  GtkScreenProbe probe;
  NSWindow meeting;
  meeting.setTitle("Open panel test");
  meeting.setFrame(NSRect{100, 300, 320, 200}, false);
  meeting.makeKeyAndOrderFront();
  ASSERT_NE(probe.waitForWindow("Open panel test"), 0u);
  GtkWidget* meetingWidget = GtkWindowServer::installed()->widgetFor(meeting);
  ASSERT_NE(meetingWidget, nullptr);

  const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "uploads";
  std::filesystem::create_directories(folder);
  const std::filesystem::path slide = folder / "slide.png";
  std::ofstream(slide) << "not really a picture";

  // A file chosen: the panel ends once with it.
  {
    Answer answer;
    auto panel = uploadPanel();
    begin(panel, meeting, answer);
    GtkFileChooserDialog* dialog = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (dialog = shownChooser()) != nullptr; }));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(meetingWidget));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
    ASSERT_NE(probe.waitForWindow("Open"), 0u);

    const struct {
      const char* name;
      bool typesOnly, allFiles;
    } files[] = {{"a.png", true, true}, {"B.JPG", true, true}, {"c.Png", true, true},
                 {"notes.txt", false, true}, {"png", false, true}, {"a.png.txt", false, true}};
    std::string label;
    GtkComboBox* popUp = formatPopUp(chooser, label);
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(label, "Format:");
    EXPECT_EQ(gtk_combo_box_get_active(popUp), 0);
    for (const auto& f : files) EXPECT_EQ(passes(chooser, f.name), f.typesOnly) << f.name;
    gtk_combo_box_set_active(popUp, 1);
    EXPECT_EQ(panel->accessoryView->popUp.selectedIndex, 1);
    EXPECT_TRUE(panel->allowedFileTypes.empty());
    for (const auto& f : files) EXPECT_EQ(passes(chooser, f.name), f.allFiles) << f.name;
    gtk_combo_box_set_active(popUp, 0);
    for (const auto& f : files) EXPECT_EQ(passes(chooser, f.name), f.typesOnly) << "back to the types: " << f.name;

    ASSERT_TRUE(gtk_file_chooser_select_filename(chooser, slide.c_str()));
    ASSERT_TRUE(pumpUntil([&] {
      gchar* name = gtk_file_chooser_get_filename(chooser);
      const bool selected = name != nullptr && slide == name;
      g_free(name);
      return selected;
    }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.response, NSModalResponseOK);
    EXPECT_EQ(answer.files, std::vector<std::string>{slide.string()});
    EXPECT_TRUE(probe.waitUntilGone("Open"));
    EXPECT_EQ(NSOpenPanel::activeSheet(), nullptr);
    EXPECT_EQ(answer.calls, 1);
  }

  // Escape on the chooser cancels; a chooser that goes unanswered cancels too, once.
  {
    Answer escaped;
    begin(uploadPanel(), meeting, escaped);
    const unsigned long x11 = probe.waitForWindow("Open");
    ASSERT_NE(x11, 0u);
    probe.key(x11, XK_Escape);
    EXPECT_TRUE(pumpUntil([&] { return escaped.calls == 1; }));
    EXPECT_EQ(escaped.response, NSModalResponseCancel);
    EXPECT_TRUE(escaped.files.empty());
    EXPECT_TRUE(probe.waitUntilGone("Open"));

    Answer dropped;
    begin(uploadPanel(), meeting, dropped);
    GtkFileChooserDialog* dialog = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (dialog = shownChooser()) != nullptr; }));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    EXPECT_EQ(dropped.calls, 1);
    EXPECT_EQ(dropped.response, NSModalResponseCancel);
  }
  meeting.close();
}
