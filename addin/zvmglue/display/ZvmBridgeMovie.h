#pragma once
// ZVM1Movie, the script VM's face of a legacy movie: a display object whose calls into the legacy
// engine are never available. A loader shows a legacy movie it loaded as one; the movie's own
// timeline plays below it and its blocks run in the player's legacy engine.

#include <cstddef>
#include <cstdint>

#include "vm/core/ClassClosure.h"

class DisplayObject;
class PlayerZvmCore;

class ZVM1MovieClass final : public ClassClosure {
public:
    explicit ZVM1MovieClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

namespace zvmglue {

// Whether movie bytes are a legacy movie: its first frame's file attributes (or their absence)
// do not ask for the script VM. False for bytes that are no readable movie. Reads at most the
// first kLegacyScanBytes of the (inflated) movie; every read is checked against them.
inline constexpr size_t kLegacyScanBytes = 64 * 1024;
bool IsLegacyMovie(const uint8_t* bytes, size_t length);

// Whether the object is a ZVM1Movie.
bool IsZvm1Movie(PlayerZvmCore* host, ZvmObject* object);
// Content from this version on may not move a legacy movie that has a parent (ArgumentError
// kLegacyMovieParentError).
inline constexpr int32_t kLegacyMovieParentVersion = 10;
inline constexpr int32_t kLegacyMovieParentError = 2180;

// A new ZVM1Movie made as the player makes one (script's new refuses), its constructor run
// inside a catch point; a script error raised there is raised again to the caller once the
// point is left. Null when the class is missing.
DisplayObject* NewZvm1Movie(PlayerZvmCore* host);

}  // namespace zvmglue
