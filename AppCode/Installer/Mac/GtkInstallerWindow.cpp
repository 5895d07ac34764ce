#include "Installer/GtkInstallerWindow.h"

#include <gtk/gtk.h>

namespace installer {
namespace {
constexpr int kWidth = 420;
constexpr int kBorder = 18;
constexpr int kSpacing = 12;
constexpr double kPercent = 100.0;
// Failures in red, in the size the model names.
constexpr const char* kErrorMarkup = "<span foreground=\"#d0021b\" size=\"%d\">%s</span>";
constexpr int kPangoUnits = 1024;

void drain() {
  while (gtk_events_pending()) gtk_main_iteration();
}
}  // namespace

GtkInstallerWindow::GtkInstallerWindow(InstallerWindow& model, std::function<void()> onClose)
    : model_(model), onClose_(std::move(onClose)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, -1);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // The status window's level: above ordinary windows.
  gtk_window_set_keep_above(GTK_WINDOW(window_), model_.level() >= InstallerWindow::kStatusWindowLevel);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing);
  gtk_container_set_border_width(GTK_CONTAINER(box), kBorder);
  status_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(status_), TRUE);
  progress_ = gtk_progress_bar_new();
  close_ = gtk_button_new_with_label(model_.closeTitle().c_str());
  gtk_widget_set_halign(close_, GTK_ALIGN_END);
  gtk_widget_set_no_show_all(close_, TRUE);
  gtk_widget_set_can_default(close_, TRUE);
  gtk_box_pack_start(GTK_BOX(box), status_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), progress_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), close_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  auto closing = +[](GtkWidget*, gpointer data) { static_cast<GtkInstallerWindow*>(data)->onClose_(); };
  g_signal_connect(close_, "clicked", G_CALLBACK(closing), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<GtkInstallerWindow*>(data)->onClose_();
                     return TRUE;
                   }),
                   this);
  model_.changed = [this] { update(); };
  update();
}

GtkInstallerWindow::~GtkInstallerWindow() {
  model_.changed = nullptr;
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void GtkInstallerWindow::update() {
  if (model_.hidden() || model_.closed()) {
    gtk_widget_hide(window_);
    drain();
    return;
  }
  if (model_.statusIsError()) {
    gchar* markup = g_markup_printf_escaped(kErrorMarkup, static_cast<int>(InstallerWindow::kErrorFontSize * kPangoUnits),
                                            model_.status().c_str());
    gtk_label_set_markup(GTK_LABEL(status_), markup);
    g_free(markup);
  } else {
    gtk_label_set_text(GTK_LABEL(status_), model_.status().c_str());
  }
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), model_.progress() / kPercent);
  gtk_button_set_label(GTK_BUTTON(close_), model_.closeTitle().c_str());
  if (model_.closeButtonShown()) {
    gtk_widget_show(close_);
    gtk_widget_grab_default(close_);
    gtk_widget_grab_focus(close_);
  }
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  drain();
}

void GtkInstallerWindow::waitForClose() { gtk_main(); }

}  // namespace installer
