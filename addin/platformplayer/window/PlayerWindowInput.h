#pragma once

// Hands the View's pointer and key input to the player's input handling (the legacy Mouse and Key
// listeners, clip events, the mouse router, key-press actions, the clipboard commands, focus
// navigation and typing); the program calls it once where it makes its players.
void InstallPlayerWindowInput();
