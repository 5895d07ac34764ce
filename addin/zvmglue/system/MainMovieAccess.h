#pragma once
// The check of members that only the main movie's own security domain may use: the running
// script's security context must be able to reach that of the player's main movie.

class PlayerZvmCore;

// SecurityError 2070 with both URLs unless the running code may script the main movie. Code whose
// context, or whose player's main movie context, is not known passes; with traceMissing that is
// traced as an assertion.
void CheckMainMovieAccess(PlayerZvmCore* host, bool traceMissing);
