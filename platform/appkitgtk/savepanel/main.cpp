// quenthsavepanel TITLE FOLDER NAME: asks for a file to save through GTK's file chooser on the
// display and prints the chosen path. Exit 0 with the path on standard output, 1 when the
// participant cancels, 2 without a display or with wrong arguments. The web process, which has
// no toolkit of its own, runs it for its save panel and waits for the answer.
#include "appkitgtk/GtkSavePanel.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace {
constexpr int kChosen = 0;
constexpr int kCancelled = 1;
constexpr int kCannotAsk = 2;
constexpr int kArguments = 4;
}  // namespace

int main(int argc, char** argv) {
  if (argc != kArguments) {
    std::fprintf(stderr, "usage: quenthsavepanel TITLE FOLDER NAME\n");
    return kCannotAsk;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "quenthsavepanel: no display\n");
    return kCannotAsk;
  }
  const auto chosen = GtkSavePanel::run(argv[1], argv[2], argv[3]);
  if (!chosen) return kCancelled;
  std::fputs(chosen->c_str(), stdout);
  return kChosen;
}
