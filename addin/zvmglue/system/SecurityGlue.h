#pragma once
// The rules behind Security's switches.

class SecurityContext;

// Whether code of running may set the player's switch against older-engine movies: it must pass
// the root-context rule toward the root movie's context, and the root movie must be of the newer
// script engine itself (older content cannot switch its own kind off).
bool MayDisableZvm1Loading(const SecurityContext* running, const SecurityContext* root);
