#pragma once
// The sharing status item in the desktop's system tray, through GTK's status icon (the X11 tray
// protocol): the item's icon, or a stock one with the title, its tooltip, and on either button its
// menu, built from the item's entries after they are validated; a chosen entry goes to the item
// as its tag. Main thread only.
#include "platform/osx/Mac/camera/ZV_StatusItemController.h"

typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

// Makes it the items' view (ZV_StatusItemController::s_view).
void InstallGtkStatusItem();
// The icon showing the item and its menu while open (each null when there is none).
GtkStatusIcon* GtkStatusItemIcon(const ZV_StatusItemController* item);
GtkWidget* GtkStatusItemMenu(const ZV_StatusItemController* item);
