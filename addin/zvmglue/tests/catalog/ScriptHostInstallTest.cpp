// The one installer of the script host: the hooks through which the lower packages reach the
// packages above them are filled, since an empty one turns its feature off without a word.
#include <gtest/gtest.h>

#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/display/LoaderGlue.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/events/MouseGlue.h"
#include "zvmglue/geometry/GeometryHooks.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/MedianetPackage.h"
#include "zvmglue/profiles/PlayerProfileFactory.h"
#include "zvmglue/system/PlayerTelemetryGlue.h"
#include "zvmglue/system/ProductLauncherPeer.h"
#include "zvmglue/workers/ZorvelRuntimeIsolate.h"

TEST(ScriptHostInstall, FillsEveryHookThroughWhichAPackageCallsUp) {
    InstallScriptHostHooks();
    const struct {
        const char* hook;
        bool filled;
    } hooks[] = {
        {"uncaught error's path", EventDispatcherObject::s_hooks.uncaughtErrorPath != nullptr},
        {"dropped files", EventDispatcherObject::s_hooks.droppedFiles != nullptr},
        {"cursor bitmaps", MouseClass::s_hooks.bitmapData != nullptr},
        {"bound display objects' nodes", GeometryHooks::s_hooks.displayNode != nullptr},
        {"filters' and shaders' bitmaps", GeometryHooks::s_hooks.bitmapData != nullptr},
        {"displacement maps read back", GeometryHooks::s_hooks.newBitmapData != nullptr},
        {"loaded inline images", LoaderObject::s_hooks.contentArrived != nullptr},
        {"loads' notices", MedianetHooks::s_hooks.deliverLoaderNotices != nullptr},
        {"loads' teardown", MedianetHooks::s_hooks.teardownLoaderStreams != nullptr},
        {"sockets' queue", PlayerTelemetryGlue::s_hooks.socketQueueBytes != nullptr},
        {"workers' profiles", ZorvelRuntimeIsolate::s_hooks.workerProfiles != nullptr},
        {"microphones' profiles", PlayerProfileFactory::s_hooks.microphoneProfile != nullptr},
        {"cameras' profiles", PlayerProfileFactory::s_hooks.cameraProfile != nullptr},
        {"uncaught error dispatch", PlayerZvmCore::s_hooks.dispatchUncaughtError != nullptr},
        {"sprites' timelines", PlayerZvmCore::s_hooks.spriteTimeline != nullptr},
        {"product downloads' keeper", ProductLauncherPeer::s_hooks.current != nullptr},
        {"product downloads' dialog", ProductLauncherPeer::s_hooks.start != nullptr},
    };
    for (const auto& hook : hooks) EXPECT_TRUE(hook.filled) << hook.hook;
}
