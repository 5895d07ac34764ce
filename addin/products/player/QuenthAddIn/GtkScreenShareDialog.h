#pragma once
// The screen-share selection dialog as a GTK 3 dialog on the program's display: the controller's
// tabs as a notebook, its items as a list of thumbnails and names, the instruction line, the
// monitor choice, the Accessibility prompt with Enable, the participants' full-screen view check
// box, and Help, Cancel and Share (Return). It runs modally on the main thread and ends with one
// of the controller's actions; a display GTK cannot open declines the dialog, traced.
#include "platform/osx/Mac/camera/ZV_ScreenShareDialogController.h"

// The window's title.
inline constexpr const char kScreenShareDialogTitle[] = "Screen Sharing";

void RunGtkScreenShareDialog(ZV_ScreenShareDialogController& dialog);
// Makes it the dialog's host (ZV_ScreenShareDialogController::s_dialogHost).
void InstallGtkScreenShareDialog();
