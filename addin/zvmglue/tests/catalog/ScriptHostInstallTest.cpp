// The one installer of the script host: the hooks through which the lower packages reach the
// packages above them are filled, since an empty one turns its feature off without a word.
#include <gtest/gtest.h>

#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/events/MouseGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/LoaderGlue.h"
#include "zvmglue/system/PlayerTelemetryGlue.h"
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
        {"loaded inline images", LoaderObject::s_hooks.contentArrived != nullptr},
        {"sockets' queue", PlayerTelemetryGlue::s_hooks.socketQueueBytes != nullptr},
        {"workers' profiles", ZorvelRuntimeIsolate::s_hooks.workerProfiles != nullptr},
        {"uncaught error dispatch", PlayerZvmCore::s_hooks.dispatchUncaughtError != nullptr},
        {"sprites' timelines", PlayerZvmCore::s_hooks.spriteTimeline != nullptr},
    };
    for (const auto& hook : hooks) EXPECT_TRUE(hook.filled) << hook.hook;
}
