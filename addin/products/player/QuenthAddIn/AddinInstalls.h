#pragma once
// What the add-in's libraries would otherwise have to register by themselves, installed once by
// the program before it makes its first player: the process-wide mixer's maker, the legacy
// engine's text classes and the View's pointer input.
void InstallAddinLibraries();
