#pragma once
// The legacy engine's print job of a player as the script VM's PrintJob uses it (its headers stay
// out of the script VM's).

class CorePlayer;

// Whether the legacy engine of a player holds its print job now.
bool LegacyPrintJobActive(CorePlayer* player);
// Marks the player's job as a script VM PrintJob's (pages of its display objects, ended when
// left); false without one.
bool MarkLegacyPrintJobBridged(CorePlayer* player);
// Ends the player's job when it is a script VM PrintJob's, spooling what it printed.
void EndBridgedPrintJob(CorePlayer* player);
