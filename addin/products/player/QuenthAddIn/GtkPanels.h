#pragma once
// The player's panels as GTK 3 dialogs on the program's display: the file panels as file choosers
// (the open panel: files or a folder, one or several, only the entries the panel enables shown;
// the save panel: its name field, a replaced file confirmed) and the modal questions (slow
// script, local security, debugger failure) as message dialogs with the panel's buttons, Return
// choosing its default one; the player's context menu as a GTK menu. Each runs modally on the main thread. GTK starts
// with the first panel; a display GTK cannot open declines the panel, traced.
#include <cstdint>
#include <functional>

using GtkWidget = struct _GtkWidget;

#include "platformplayer/dialogs/FileDialogs.h"
#include "platformplayer/dialogs/ZV_ZRDialogPanel.h"
#include "platformplayer/player/ZV_PlayerContentMenu.h"

// GTK started on the program's display (once per process); false when it cannot open it.
bool GtkReady();
// The movie's X window, whose transients the dialogs are (0: none).
void SetGtkDialogOwner(unsigned long window);
// Runs a dialog modally as the movie window's transient: its response, or GTK_RESPONSE_CANCEL when
// SIGINT or SIGTERM came meanwhile (the signal stays for the main loop, which then ends the run).
int RunGtkModalDialog(GtkWidget* dialog);
// Handles GTK's pending events (a destroyed dialog's unmapping).
void GtkSettle();
// Runs one panel: its chosen paths, none when cancelled.
void RunGtkFilePanel(MacFileDialogs::Panel& panel);
// Runs one modal question: the button chosen is pressed; closed, none is.
int32_t RunGtkDialogPanel(ZV_ZRDialogPanel& panel);
// Pops the player's context menu up at the pointer as a GTK menu, submenus and separators
// included, until it is left: tracking then ends, and a pick is sent as the item's action.
void RunGtkContextMenu(NSMenu& menu, int32_t x, int32_t y);
// What lets the stage window's pointer grab go before a menu takes the pointer (the stage's press
// grabs it on the program's own X connection, not GTK's).
void SetGtkMenuStagePointerRelease(std::function<void()> release);
// Makes these the panels' hosts (MacFileDialogs::s_panelHost, ZV_ZRDialogPanel::s_modalHost,
// MacPlatformMenus::s_popUpHost).
void InstallGtkPanels();
