// The natives of zorvel.profiler.Telemetry: the session clock, the connection, the movie's own
// metrics and spans. Script errors unwind by long jump, so every check that can throw runs
// before any buffer with a destructor exists.

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/telemetry/PlayerTelemetry.h"
#include "core/telemetry/Sampler.h"
#include "core/telemetry/TelemetryConfig.h"
#include "core/telemetry/TelemetryRecords.h"
#include "core/telemetry/TelemetrySession.h"
#include "core/telemetry/TelemetryTransport.h"
#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"
#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ClassTable.h"
#include "vm/core/Exception.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ErrorClass.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/system/PlayerTelemetryAtoms.h"
#include "zvmglue/system/PlayerTelemetryGlue.h"
#include "zvmglue/system/ScriptCoreSampler.h"
#include "zvmglue/system/SystemPackage.h"
#include "zvmglue/system/TelemetryBitmapRegions.h"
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

// A member of the player library's class, read in the library's own public namespace: commands
// arrive outside any script, where the version of the running code is unknown (by the root
// movie's version the library's names are not found).
Atom LibraryMember(ClassClosure* cls, const char* name) {
    ZvmCore* core = cls->core();
    Multiname multiname(core->publicNamespaces()->nsAt(static_cast<uint32_t>(ZvmCore::kUnversioned)),
                        core->internStringLatin1(name));
    return cls->toplevel()->getProperty(cls->toAtom(), &multiname, cls->vtable());
}

// The handler script registered under the command's name (a function), or undefined.
Atom FindScriptCommand(ClassClosure* telemetry, Atom name) {
    Atom find = LibraryMember(telemetry, "_findCommand");
    if (atomKind(find) != kObjectType || atomIsNull(find)) return kUndefinedAtom;
    Atom args[2] = {telemetry->toAtom(), name};
    Atom handler = static_cast<ZvmObject*>(atomPtr(find))->call(1, args);
    return atomKind(handler) == kObjectType && !atomIsNull(handler) ? handler : kUndefinedAtom;
}

// After a span of the movie: how deep the script's call stack is, when the core samples.
void WriteCallDepth(PlayerZvmCore* host) {
    TelemetrySession* session = host->telemetrySession();
    if (Sampler* sampler = host->sampler(); sampler != nullptr && session->active()) {
        session->WriteValue(".sampler.calldepth", static_cast<uint32_t>(sampler->CallDepth()));
    }
}

std::string Utf8(String* text) {
    StringUtf8Buffer buffer(text);
    return std::string(buffer.c_str());
}

// Who the running code is, for the command handlers it registers: its security domain, or its
// context for content placed in no domain.
const void* CommandOwnerOf(PlayerZvmCore* host) {
    SecurityContext* context = host->contentSecurityContext();
    if (context == nullptr) return nullptr;
    if (SecurityDomain* domain = context->GetEffectiveDomain(); domain != nullptr) return domain;
    return context;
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
    Exception* pending = nullptr;
    {
        std::string metric = Utf8(name);
        if (session->active()) session->WriteTime(".tlm.custom.metric.time");
        pending = PlayerTelemetryAtoms::SendMetric(session, metric.c_str(), value, true);
    }
    // A getter's error reaches the sender once nothing of the conversion is left.
    if (pending != nullptr) core->throwException(pending);
}

void Telemetry_sendSpanMetric(ZvmCore* core, ScriptObject*, String* name, double startMarker, ThunkAtom value) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (!CustomMetricsAllowed(host)) return;
    CheckName(host, name);
    TelemetrySession* session = host->telemetrySession();
    Exception* pending = nullptr;
    {
        std::string metric = Utf8(name);
        uint64_t start = startMarker > 0 ? static_cast<uint64_t>(startMarker) : 0;
        if (!atomIsNull(value) && value != kUndefinedAtom) {
            pending = PlayerTelemetryAtoms::SendSpanMetric(session, metric.c_str(), start, value, false, true);
        } else {
            session->WriteSpan(metric.c_str(), start, false, true);
        }
    }
    if (pending != nullptr) core->throwException(pending);
    WriteCallDepth(host);
}

bool Telemetry_customMetricsAllowed(ZvmCore* core, ScriptObject*) { return CustomMetricsAllowed(PlayerCoreOf(core)); }

ScriptObject* Telemetry__commandArguments(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    Toplevel* toplevel = host->toplevel();
    ArrayObject* arguments = ArrayClass::newArray(toplevel->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    TelemetryRequest* request = host->currentTelemetryRequest();
    if (request == nullptr || request->params == nullptr) return reinterpret_cast<ScriptObject*>(arguments);
    Exception* pending = nullptr;
    Atom converted = kUndefinedAtom;
    bool single = false;
    {
        // The map roots what the conversion makes until the array holds it.
        TelemetryAtomMap map(core->gc());
        TlmValueBuffer& params = *request->params;
        if (params.isArray()) {
            converted = PlayerTelemetryAtoms::ConvertToScript(toplevel, TlmValue::Object(kTlmArray, &params, true),
                                                              &map, &pending);
        } else if (const TlmValue value = params.DenseValue(0); value.type() != kTlmNone) {
            converted = PlayerTelemetryAtoms::ConvertToScript(toplevel, value, &map, &pending);
            single = true;
        }
        if (pending == nullptr && converted != kUndefinedAtom) {
            auto* asArray = atomKind(converted) == kObjectType && !atomIsNull(converted)
                                ? dynamic_cast<ArrayObject*>(static_cast<ZvmObject*>(atomPtr(converted)))
                                : nullptr;
            if (asArray != nullptr) {
                arguments = asArray;
            } else if (single) {
                arguments->setUintProperty(0, converted);
            }
        }
    }
    // A conversion's script error reaches the command's runner once the map is gone.
    if (pending != nullptr) core->throwException(pending);
    return reinterpret_cast<ScriptObject*>(arguments);
}

bool Telemetry_hasTelemetry(ZvmCore* core, ScriptObject*) { return PlayerCoreOf(core)->playerTelemetry() != nullptr; }

void Telemetry_registerCommand(ZvmCore* core, ScriptObject*, String* name) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (host->playerTelemetry() == nullptr || name == nullptr) return;
    std::string command = Utf8(name);
    host->playerTelemetry()->RegisterScriptCommand(command, CommandOwnerOf(host));
}

void Telemetry_unregisterCommand(ZvmCore* core, ScriptObject*, String* name) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (host->playerTelemetry() == nullptr || name == nullptr) return;
    std::string command = Utf8(name);
    host->playerTelemetry()->UnregisterScriptCommand(command);
}

bool Telemetry_ownsCommand(ZvmCore* core, ScriptObject*, String* name) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (host->playerTelemetry() == nullptr || name == nullptr) return true;
    std::string command = Utf8(name);
    const void* owner = nullptr;
    if (!host->playerTelemetry()->FindScriptCommandOwner(command, &owner)) return true;
    return owner == CommandOwnerOf(host);
}

}  // namespace zvmglue

namespace {

// The answer of a script command: its result, or the error it threw.
struct CommandOutcome {
    bool found = false;
    bool threw = false;
    Atom result = kUndefinedAtom;
    int32_t errorId = kTelemetryUnknownError;
    char message[512] = {};
    bool hasMessage = false;
};

}  // namespace

void PlayerZvmCore::SetTelemetry(TelemetrySession* session, PlayerTelemetry* agent) {
    HostTelemetry& telemetry = HostTelemetryOf(this);
    // A sampler started for another session must not write into this one.
    if (agent != m_playerTelemetry || session != m_telemetrySession) telemetry.sampler.reset();
    m_telemetrySession = session;
    m_playerTelemetry = agent;
    if (agent == nullptr) return;
    if (agent->samplerAllowed() && !telemetry.sampler) telemetry.sampler = std::make_unique<ScriptCoreSampler>(this);
    agent->OnScriptCoreReady();
}

Sampler* PlayerZvmCore::sampler() const {
    const auto* telemetry = static_cast<const HostTelemetry*>(packageState(kSystemPackage));
    return telemetry != nullptr && telemetry->sampler ? &telemetry->sampler->sampler() : nullptr;
}

PlayerTelemetryGlue* PlayerZvmCore::telemetryGlue() const {
    const auto* telemetry = static_cast<const HostTelemetry*>(packageState(kSystemPackage));
    return telemetry != nullptr ? telemetry->glue.get() : nullptr;
}

void PlayerZvmCore::TickTelemetry() {
    if (PlayerTelemetryGlue* glue = telemetryGlue()) glue->Tick();
}

void PlayerZvmCore::StartTelemetry(const TelemetryConfig& config, std::unique_ptr<TelemetryTransport> transport) {
    HostTelemetry& telemetry = HostTelemetryOf(this);
    telemetry.glue.reset();
    telemetry.glue = PlayerTelemetryGlue::Create(m_player, this, config, std::move(transport));
}

void PlayerZvmCore::StartTelemetryFromConfiguration(CoreFileSystem& fs) {
    TelemetryConfig config;
    config.Load(fs);
    if (config.HasAddress()) StartTelemetry(config);
}

bool PlayerZvmCore::HandleTelemetryCommand(TelemetryRequest& request) {
    PlayerTelemetry* agent = m_playerTelemetry;
    TelemetrySession* session = m_telemetrySession;
    if (agent == nullptr || session == nullptr || m_toplevel == nullptr || !request.method) return false;
    if (!agent->detailedMetricsActive()) {
        if (request.hasId) {
            TelemetryErrorRecord error(kTelemetryInvalidMethod, "Invalid method");
            TelemetryResponseRecord response(&error, request.id);
            session->SendResponse(&response);
        }
        return true;
    }
    const std::string& method = *request.method;
    CommandOutcome outcome;
    ZvmCore* core = this;
    m_currentTelemetryRequest = &request;
    // Nothing with a destructor lives across the calls below: script errors unwind by long jump.
    Guarded(
        core,
        [&] {
            ClassClosure* telemetry =
                m_toplevel->playerClasses()->getClass(static_cast<uint32_t>(zvmglue::kTelemetryClassId));
            Atom name = internStringUTF8(method.c_str(), static_cast<int32_t>(method.size()))->toAtom();
            outcome.found = zvmglue::FindScriptCommand(telemetry, name) != kUndefinedAtom;
            if (!outcome.found) return;
            // A call may rewrite its arguments in place (coerced to the declared types).
            Atom args[34];
            args[0] = telemetry->toAtom();
            args[1] = name;
            Atom run = zvmglue::LibraryMember(telemetry, "_runCommand");
            if (atomKind(run) != kObjectType || atomIsNull(run)) return;
            Atom answer = static_cast<ZvmObject*>(atomPtr(run))->call(1, args);
            if (atomKind(answer) != kObjectType || atomIsNull(answer)) return;
            auto* parts = static_cast<ZvmObject*>(atomPtr(answer));
            Atom kind = parts->getUintProperty(0);
            if (kind == intToAtomFast(0)) {
                outcome.result = parts->getUintProperty(1);
                return;
            }
            outcome.threw = true;
            if (kind != intToAtomFast(1)) return;
            Atom id = parts->getUintProperty(1);
            Atom message = parts->getUintProperty(2);
            if (atomKind(id) == kIntegerType) outcome.errorId = static_cast<int32_t>(atomToInt(id));
            if (atomKind(message) == kStringType && !atomIsNull(message)) {
                StringUtf8Buffer text(static_cast<String*>(atomPtr(message)));
                std::snprintf(outcome.message, sizeof outcome.message, "%s", text.c_str());
                outcome.hasMessage = true;
            }
        },
        [&](Exception* exception) {
            (void)exception;
            outcome.threw = true;
        });
    m_currentTelemetryRequest = nullptr;
    if (!outcome.threw && !outcome.found) return false;
    if (!request.hasId) return true;
    if (outcome.threw) {
        TelemetryErrorRecord error(outcome.hasMessage ? outcome.errorId : kTelemetryUnknownError,
                                   outcome.hasMessage ? outcome.message : "Unknown error");
        TelemetryResponseRecord response(&error, request.id);
        session->SendResponse(&response);
    } else {
        // A getter's error in the answer is the handler's, which the peer never sees thrown.
        (void)zvmglue::PlayerTelemetryAtoms::ConvertAndSend(outcome.result, [&](const TlmValue& result) {
            TelemetryResponseRecord response(result, request.id);
            session->SendResponse(&response);
        });
    }
    return true;
}

uint32_t TelemetryBitmapDataId(ZvmCore* core) {
    PlayerTelemetry* agent = PlayerCoreOf(core)->playerTelemetry();
    return agent != nullptr ? agent->NextBitmapDataId() : 0;
}

bool BeginTelemetryBitmapDraw(ZvmCore* core, uint64_t* start) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    PlayerTelemetry* agent = host->playerTelemetry();
    TelemetrySession* session = host->telemetrySession();
    if (agent == nullptr || session == nullptr || !session->active() || !agent->displayObjectsActive()) return false;
    agent->ResetRegions();
    *start = session->GetTime();
    return true;
}

namespace {

// The record of a bitmap's area (pixels) and id.
auto BitmapRegion(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, uint32_t id) {
    return MakeRecord(TelemetryClasses::BitmapDataRegion(), [=](TelemetryAmfWriter& w) {
        w.WriteInt32(xmin);
        w.WriteInt32(xmax);
        w.WriteInt32(ymin);
        w.WriteInt32(ymax);
        w.WriteUint32(id);
    });
}

}  // namespace

void EndTelemetryBitmapDraw(ZvmCore* core, uint64_t start, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax,
                            uint32_t id) {
    PlayerTelemetry* agent = PlayerCoreOf(core)->playerTelemetry();
    if (agent == nullptr) return;
    EndTelemetryBitmapSpan(core, ".rend.bitmapdata.draw", start, xmin, xmax, ymin, ymax, id);
    agent->ClearModifiedMarks();
}

bool BeginTelemetryBitmapSpan(ZvmCore* core, uint64_t* start) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    PlayerTelemetry* agent = host->playerTelemetry();
    TelemetrySession* session = host->telemetrySession();
    if (agent == nullptr || session == nullptr || !session->active() || !agent->displayObjectsActive()) return false;
    *start = session->GetTime();
    return true;
}

void EndTelemetryBitmapSpan(ZvmCore* core, const char* name, uint64_t start, int32_t xmin, int32_t xmax, int32_t ymin,
                            int32_t ymax, uint32_t id) {
    TelemetrySession* session = PlayerCoreOf(core)->telemetrySession();
    if (session == nullptr || !session->active()) return;
    auto region = BitmapRegion(xmin, xmax, ymin, ymax, id);
    session->WriteSpanValue(name, start, &region, true, false);
}

void WriteTelemetryBitmapCreated(ZvmCore* core, int32_t width, int32_t height, uint32_t id) {
    uint64_t now = 0;
    if (!BeginTelemetryBitmapSpan(core, &now)) return;
    auto region = BitmapRegion(0, width, 0, height, id);
    PlayerCoreOf(core)->telemetrySession()->WriteObjectMetric(".player.bitmapdata", &region, false);
}
