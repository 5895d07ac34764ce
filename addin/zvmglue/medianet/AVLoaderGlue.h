#pragma once
// AVLoader: a Loader whose content comes over the media engine's network session instead of the
// player's fetch; every check and event is the Loader's (LoaderGlue). A redirect it follows is
// checked on its own (AVURLStreamGlue's EngineRedirectAllowed) and gives the content it brings a
// security context marked useEngineNetwork, so that the Loaders, URLStreams and movie loads of
// that content run on the engine's network too.

#include "vm/core/ClassClosure.h"
#include "zvmglue/medianet/LoaderGlue.h"

class AVLoaderObject final : public LoaderObject {
public:
    AVLoaderObject(VTable* vtable, ZvmObject* delegate) : LoaderObject(vtable, delegate) {}
};

class AVLoaderClass final : public ClassClosure {
public:
    explicit AVLoaderClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
