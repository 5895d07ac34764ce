#pragma once
// What the add-in's libraries would otherwise have to register by themselves, installed once by
// the program before it makes its first player: the script host's hook structures, the
// process-wide mixer's maker, the legacy engine's text classes, the View's pointer input, and the
// offline recorder's save panel and window lock.
void InstallAddinLibraries();
