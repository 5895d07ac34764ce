#include "zvmglue/system/SystemPackage.h"

#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/system/PlayerTelemetryGlue.h"
#include "zvmglue/system/PrintJobClassGlue.h"
#include "zvmglue/system/ScriptCoreSampler.h"

HostTelemetry::HostTelemetry() = default;
HostTelemetry::~HostTelemetry() = default;

HostTelemetry& HostTelemetryOf(PlayerZvmCore* host) {
    auto* telemetry = static_cast<HostTelemetry*>(host->packageState(kSystemPackage));
    if (telemetry == nullptr) {
        auto made = std::make_unique<HostTelemetry>();
        telemetry = made.get();
        host->setPackageState(kSystemPackage, std::move(made));
    }
    return *telemetry;
}

const ScriptHostPackage kSystemPackage = {
    .teardown =
        [](PlayerZvmCore* host) {
            // The session and the sampler's tick thread stop before anything they report on goes.
            if (auto* telemetry = static_cast<HostTelemetry*>(host->packageState(kSystemPackage))) {
                telemetry->glue.reset();
                telemetry->sampler.reset();
            }
            TeardownPrintJobs(host);
        },
};
