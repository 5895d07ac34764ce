#pragma once
// ZVM1Movie, the script VM's face of a legacy movie: a display object whose calls into the legacy
// engine are never available. A loader shows a legacy movie it loaded as one; the movie's own
// timeline plays below it and its blocks run in the player's legacy engine.

#include <cstddef>
#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "zvmglue/display/DisplayObjectGlue.h"

class PlayerZvmCore;

// The display object of a legacy movie. Each one is linked at the head of its host's list of
// legacy-movie objects while it lives (the list holds no reference: the object unlinks itself as
// it goes). When it goes while its node still has a parent, the node is taken off that parent.
class ZVM1MovieObject final : public DisplayObject {
public:
    ZVM1MovieObject(VTable* vtable, ZvmObject* delegate);
    ~ZVM1MovieObject() override;

    // Takes the node off its parent, unloaded from the display list: once per node (the mark
    // set first is taken back when the removal is refused: no node, no parent, or the parent's
    // links do not hold the node). True when the node was removed now.
    bool UnloadAndRemove();
    // The node was taken off its parent by UnloadAndRemove.
    static constexpr uint32_t kUnloadRemoved = 0x10000;

    ZVM1MovieObject* NextLegacyMovie() const { return m_nextMovie; }

private:
    friend class PlayerZvmCore;
#define ZVM1_MOVIE_OBJECT_FIELDS(F)                                                                                    \
    F(ZVM1MovieObject*, m_nextMovie)                                                                                   \
    F(ZVM1MovieObject*, m_previousMovie)                                                                               \
    F(bool, m_listed)
    ZVM_GC_FIELDS(DisplayObject, ZVM1_MOVIE_OBJECT_FIELDS)
};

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
