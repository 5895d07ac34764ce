#include "zvmglue/mediasdk/MediaSdkPackage.h"

#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/MediaPlayerViewGlue.h"
#include "zvmglue/mediasdk/PlayerEventQueue.h"

const ScriptHostPackage kMediaSdkPackage = {
    .idle = [](PlayerZvmCore* host) { IdleMediaPlayerViews(host); },
    .leave = [](PlayerZvmCore* host) { PlayerEventQueue::ForgetHost(host->player()); },
};
