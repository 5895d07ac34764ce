#pragma once

#include <cstdint>

class PlayerToplevel;
class ScriptPlayer;
class SObject;
struct SCharacter;

// The player's script VM host as the loader sees it: the toplevel that runs a movie's code, the
// bytecode blocks of its frames and the initialisers they leave queued. The player installs it
// on its movies (ScriptPlayer::SetScriptHost); the host runs the blocks inside its own safepoint
// record.
class MovieScriptHost {
public:
    virtual ~MovieScriptHost() = default;
    virtual PlayerToplevel* GetToplevelForMovie(ScriptPlayer* movie) = 0;
    // runNow is false for a block whose tag asks for lazy initialisation.
    virtual void HandleActionBlock(const uint8_t* bytes, int32_t length, ScriptPlayer* movie, bool runNow) = 0;
    virtual void RunDeferredScripts() = 0;
    // One entry of a class-binding tag (character null for the movie's main timeline); false
    // keeps the frame's deferred scripts from running.
    virtual bool BindSymbolClass(ScriptPlayer* /*movie*/, SCharacter* /*character*/, const char* /*className*/) {
        return true;
    }
    // A timeline placed the node (a new object, or a character replaced): it gets its script
    // object in the frame's construction pass.
    virtual void QueueConstruction(SObject* /*node*/) {}
    // The bytes a placement tag carries after its fields: the placed node's metadata.
    virtual void DecodePlaceObjectMetadata(SObject* /*node*/, const uint8_t* /*bytes*/, int32_t /*length*/) {}
    // The frame's script work once the loader drew a movie's first frame.
    virtual void ExecutePendingActions() {}
};
