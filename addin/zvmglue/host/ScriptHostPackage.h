#pragma once

#include <cstdint>
#include <span>

class ClassClosure;
class PlayerZvmCore;
class ZvmObject;

// A class of the player library that only the player instantiates (script's construction of it
// fails): the timeline makes its instances through this routine of the package that owns it.
struct PlayerMadeClass {
    using InstanceRoutine = ZvmObject* (*)(ClassClosure* cls);
    uint32_t classId;
    InstanceRoutine createInstance;
};

// What a package of the bindings does at the host's turns. The host runs the packages' tables in
// the catalog's order and names no package itself, so a package sits above the host and the host
// includes none of it. Each package that takes part offers one constant table beside its glue;
// the catalog (`ScriptHostPackageCatalog`) lists them. A turn a package has no work in stays null.
struct ScriptHostPackage {
    // The host is made: its player attached, its engine not loaded yet.
    void (*attach)(PlayerZvmCore* host) = nullptr;
    // Once per frame, before the timelines advance and the frame's events.
    void (*frameAdvanced)(PlayerZvmCore* host) = nullptr;
    // Each idle step of an initialised host, on the script thread.
    void (*idle)(PlayerZvmCore* host) = nullptr;
    // The content goes, while its script objects still live: nothing of it reports to it after.
    void (*contentReset)(PlayerZvmCore* host) = nullptr;
    // The host starts to go: nothing reaches it from outside any more.
    void (*leave)(PlayerZvmCore* host) = nullptr;
    // The host goes, after its workers and telemetry stopped, while its script objects still live.
    void (*teardown)(PlayerZvmCore* host) = nullptr;
    // The package's classes that only the player makes.
    std::span<const PlayerMadeClass> playerMadeClasses = {};
};

// What a package keeps per host: the host owns it and lets it go before its engine.
class HostPackageState {
public:
    HostPackageState() = default;
    HostPackageState(const HostPackageState&) = delete;
    HostPackageState& operator=(const HostPackageState&) = delete;
    virtual ~HostPackageState() = default;
};

// The packages' tables in the order the host runs their turns (teardown included), defined by
// the catalog at the top of the library.
std::span<const ScriptHostPackage* const> ScriptHostPackageCatalog();
