#pragma once

// What the player and the display list reach of cached surfaces through their hooks: placed
// filters, cache flags and characters' scale-9 grids, print bands drawn like bitmaps, and 3D objects' point
// conversions. Installed by the code that makes a player (the engines' players), never by linking alone.
void InstallCachedSurfaceHooks();

void InstallPrintBands();
void InstallPlayerProjection();
