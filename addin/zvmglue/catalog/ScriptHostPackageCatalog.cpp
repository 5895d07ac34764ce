#include "zvmglue/host/ScriptHostPackage.h"

#include "zvmglue/automation/AutomationPackage.h"
#include "zvmglue/desktop/DesktopPackage.h"
#include "zvmglue/display/DisplayPackage.h"
#include "zvmglue/events/EventsPackage.h"
#include "zvmglue/geometry/GeometryPackage.h"
#include "zvmglue/medianet/MedianetPackage.h"
#include "zvmglue/mediasdk/MediaSdkPackage.h"
#include "zvmglue/sound/SoundPackage.h"
#include "zvmglue/system/SystemPackage.h"
#include "zvmglue/text/TextPackage.h"
#include "zvmglue/ui/UiPackage.h"
#include "zvmglue/workers/WorkersPackage.h"

namespace {

// Bottom up, as packages.txt orders them: a package's turn comes after those it stands on. The
// telemetry stops first, before anything it reports on goes; then the shader jobs' workers, before
// anything whose buffers a job could still touch.
constexpr const ScriptHostPackage* kPackages[] = {
    &kEventsPackage, &kSystemPackage,  &kGeometryPackage, &kWorkersPackage,    &kMedianetPackage, &kUiPackage,
    &kSoundPackage,  &kDesktopPackage, &kDisplayPackage,  &kAutomationPackage, &kMediaSdkPackage, &kTextPackage,
};

}  // namespace

std::span<const ScriptHostPackage* const> ScriptHostPackageCatalog() { return kPackages; }
