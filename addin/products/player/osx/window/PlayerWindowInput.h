#pragma once

// Hands the View's pointer input to the player's input handling (the legacy Mouse listeners, clip
// events and the mouse router); the program calls it once where it makes its players.
void InstallPlayerWindowInput();
