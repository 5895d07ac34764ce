#include "zvmglue/desktop/DesktopPackage.h"

#include <memory>

#include "zvmglue/desktop/ClipboardGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

const ScriptHostPackage kDesktopPackage = {
    // Made with the engine, so every Clipboard class object of it finds the same tables.
    .attach =
        [](PlayerZvmCore* host) {
            host->setPackageState(kDesktopPackage, std::make_unique<ClipboardReferenceRegistry>(host->gc()));
        },
    .contentReset = [](PlayerZvmCore* host) { zvmglue::ProvideClipboardDataBeforeReset(host); },
    // A later host at this address starts without this one's clipboard read window.
    .leave = [](PlayerZvmCore* host) { zvmglue::ForgetClipboardHost(host); },
};
