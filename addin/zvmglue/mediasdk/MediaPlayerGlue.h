#pragma once
// MediaPlayer's native class and instance: the SDK glue object (its SDK player in sdkObject)
// under the script class's own native names.

#include "zvmglue/mediasdk/KSDKGlueObject.h"

class KSDKMediaPlayerObject final : public KSDKGlueObject {
public:
    KSDKMediaPlayerObject(VTable* vtable, ZvmObject* delegate) : KSDKGlueObject(vtable, delegate) {}
};

class KSDKMediaPlayerClass final : public ClassClosure {
public:
    explicit KSDKMediaPlayerClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class ScriptObject;
class ZvmCore;
namespace mediasdk {
class MediaPlayer;
class SessionOwner;
}  // namespace mediasdk

// What every MediaPlayer script object gets when it comes into being, made by script or wrapped
// around a player the SDK hands out.
struct MediaPlayerGlue {
    // The media threads' heap hook, the runtime player's media engine, this movie's information
    // providers for the SDK root, and the player's media host for the SDK player it holds.
    static void bindPlayer(ZvmCore* core, ScriptObject* self);
    // The media host of the runtime player running the code (its media engine made on first
    // use); null when the player has no media engine.
    static mediasdk::SessionOwner* mediaHost(ZvmCore* core);
    // A new MediaPlayer over the SDK player (reference and user data), bound.
    static ScriptObject* wrap(ZvmCore* core, mediasdk::MediaPlayer* player);
    // The dispatcher whose listeners hear the player: it lives as long as the player object.
    static void keepDispatcher(ScriptObject* self, ScriptObject* dispatcher);
};
