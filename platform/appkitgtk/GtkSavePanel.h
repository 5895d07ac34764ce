// A save panel as GTK's file chooser: a modal dialog in a folder with a proposed name, asking
// before it replaces a file. Needs GTK initialised on a display.
#pragma once

#include <optional>
#include <string>

class GtkSavePanel {
 public:
  // The path chosen, none when the participant cancels. An empty or missing folder leaves the
  // chooser's own choice of folder.
  static std::optional<std::string> run(const std::string& title, const std::string& directory,
                                        const std::string& name);
};
