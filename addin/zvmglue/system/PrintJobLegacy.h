#pragma once
// Whether the legacy engine of a player holds its print job now (its headers stay out of the
// script VM's).

class CorePlayer;

bool LegacyPrintJobActive(CorePlayer* player);
