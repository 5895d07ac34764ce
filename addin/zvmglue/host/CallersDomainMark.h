#pragma once

class DomainEnv;
class PlayerToplevel;
class SecurityDomain;

// A movie that runs in the world of the code that loaded it (loaded bytes, content imported into
// its loader's security domain), whatever its URL says: the host reads the mark from any movie,
// the loaders' movies (LoadedMovie) carry it.
struct CallersDomainMark {
    bool runsInCallersDomain = false;
    // Null: the player's own domain.
    const SecurityDomain* callersDomain = nullptr;
    // The environment the movie's definitions go into (its load's application domain) when the
    // movie runs in that environment's world (definitionsWorld), else its world's content domain.
    // Its loader's records keep it.
    DomainEnv* definitionsEnv = nullptr;
    const PlayerToplevel* definitionsWorld = nullptr;
};
