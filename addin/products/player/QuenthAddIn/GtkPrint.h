#pragma once
// The player's print panels and print operation as GTK 3's: the page setup dialog, the print
// dialog (its printer, settings and page range), and the finished PDF sent to the chosen printer
// as a print job. Each runs modally on the main thread. GTK starts with the first panel; a display
// GTK cannot open cancels the panel, traced.
#include "platformplayer/print/MacPrint.h"

// The page setup dialog on the print info: its paper, printable area and orientation. False when
// cancelled.
bool RunGtkPageLayout(NSPrintInfo& info);
// The print dialog: its printer and settings are kept for the operation, the chosen range is the
// info's firstPage and lastPage. False when cancelled.
bool RunGtkPrintPanel(NSPrintInfo& info);
// Sends the view's PDF to the printer the print dialog chose and waits for the job to be taken.
bool RunGtkPrintOperation(ZV_PlayerPrintView& view, const NSPrintInfo& info);
// Makes these MacPrint's host.
void InstallGtkPrinting();
