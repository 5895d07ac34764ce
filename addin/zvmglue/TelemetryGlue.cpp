// The natives of zorvel.profiler.Telemetry: the session clock, the connection, the movie's own
// metrics and spans. Script errors unwind by long jump, so every check that can throw runs
// before any buffer with a destructor exists.

#include <cstdint>
#include <string>

#include "core/telemetry/PlayerTelemetry.h"
#include "core/telemetry/TelemetrySession.h"
#include "core/telemetry/TelemetryTransport.h"
#include "vm/core/Atom.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace zvmglue {

namespace {

constexpr int32_t kReservedName = 2004;

// Custom metrics need a metrics agent, an active session and detailed metrics.
bool CustomMetricsAllowed(PlayerZvmCore* host) {
    PlayerTelemetry* agent = host->playerTelemetry();
    TelemetrySession* session = host->telemetrySession();
    return agent != nullptr && session != nullptr && session->active() && agent->detailedMetricsActive();
}

// Names that begin with "." are the runtime's own.
bool IsReservedName(String* name) { return name == nullptr || (name->length() > 0 && name->charAt(0) == u'.'); }

void CheckName(PlayerZvmCore* host, String* name) {
    if (IsReservedName(name)) host->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kReservedName);
}

std::string Utf8(String* text) {
    StringUtf8Buffer buffer(text);
    return std::string(buffer.c_str());
}

// The script value in the value model: primitives and strings; other objects are not converted
// yet and go out as null.
TlmValue ToTelemetryValue(ZvmCore* core, Atom value) {
    switch (atomKind(value)) {
    case kIntegerType: {
        int64_t v = atomToInt(value);
        if (v >= INT32_MIN && v <= INT32_MAX) return TlmValue::Int(static_cast<int32_t>(v));
        return TlmValue::Double(static_cast<double>(v));
    }
    case kDoubleType: return TlmValue::Double(ZvmCore::atomToDouble(value));
    case kBooleanType: return TlmValue::Bool(value == kTrueAtom);
    case kStringType:
        if (atomIsNull(value)) return TlmValue::Null();
        return TlmValue::String(Utf8(reinterpret_cast<String*>(atomPtr(value))));
    default: break;
    }
    (void)core;
    if (value == kUndefinedAtom) return TlmValue::Undefined();
    return TlmValue::Null();
}

}  // namespace

double Telemetry_spanMarker(ZvmCore* core, ScriptObject*) {
    TelemetrySession* session = PlayerCoreOf(core)->telemetrySession();
    if (session == nullptr || !session->active()) return 0;
    return static_cast<double>(session->GetTime());
}

bool Telemetry_connected(ZvmCore* core, ScriptObject*) {
    TelemetrySession* session = PlayerCoreOf(core)->telemetrySession();
    return session != nullptr && session->transport()->IsConnected();
}

void Telemetry_sendMetric(ZvmCore* core, ScriptObject*, String* name, ThunkAtom value) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (!CustomMetricsAllowed(host)) return;
    CheckName(host, name);
    TelemetrySession* session = host->telemetrySession();
    {
        std::string metric = Utf8(name);
        TlmValue converted = ToTelemetryValue(core, value);
        if (session->active()) session->WriteTime(".tlm.custom.metric.time");
        session->WriteScriptValue(metric.c_str(), converted, true);
    }
}

void Telemetry_sendSpanMetric(ZvmCore* core, ScriptObject*, String* name, double startMarker, ThunkAtom value) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (!CustomMetricsAllowed(host)) return;
    CheckName(host, name);
    TelemetrySession* session = host->telemetrySession();
    {
        std::string metric = Utf8(name);
        uint64_t start = startMarker > 0 ? static_cast<uint64_t>(startMarker) : 0;
        if (!atomIsNull(value) && value != kUndefinedAtom) {
            TlmValue converted = ToTelemetryValue(core, value);
            session->WriteSpanValue(metric.c_str(), start, converted, false, true);
        } else {
            session->WriteSpan(metric.c_str(), start, false, true);
        }
    }
}

bool Telemetry_registerCommandHandler(ZvmCore* core, ScriptObject*, String* name, ScriptObject* handler) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (handler == nullptr || host->playerTelemetry() == nullptr) return false;
    CheckName(host, name);
    // Script command handlers are not kept yet: no registration is made.
    return false;
}

bool Telemetry_unregisterCommandHandler(ZvmCore* core, ScriptObject*, String* name) {
    (void)name;
    // Without registrations there is nothing to remove.
    (void)core;
    return true;
}

}  // namespace zvmglue
