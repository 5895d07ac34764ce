#pragma once
// The player's file panels as GTK 3 file choosers on the program's display: the open panel (files
// or a folder, one or several, only the entries the panel enables shown) and the save panel (its
// name field, a replaced file confirmed). Each runs modally on the main thread. GTK starts with
// the first panel; a display GTK cannot open cancels the panel, traced.
#include "products/player/osx/dialogs/FileDialogs.h"

// Runs one panel: its chosen paths, none when cancelled.
void RunGtkFilePanel(MacFileDialogs::Panel& panel);
// Makes RunGtkFilePanel the file panels' host (MacFileDialogs::s_panelHost).
void InstallGtkFilePanels();
