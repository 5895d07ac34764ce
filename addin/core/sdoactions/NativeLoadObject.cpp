#include "core/sdoactions/NativeLoadObject.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/MovieLoadNotices.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/VariableSink.h"
#include "core/ZorvelString.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/LoadCompletions.h"
#include "core/sdoactions/NativeArguments.h"
#include "core/sdoactions/NativeGlobalFunctions.h"
#include "core/sdoactions/NativeXMLObject.h"
#include "platform/PlatformEncoding.h"

namespace {

enum LoadMethod : int32_t {
    kLoad = 0,
    kSend = 1,
    kSendAndLoad = 2,
    kDecode = 3,
    kXMLOnData = 100,
    kVariablesOnData = 101,
    kVariablesToString = 102,
};

// The request flags of a data load into an object: checked as a data load, across domains by the
// data-access check, one request per object.
constexpr int32_t kLoadXMLFlags = URLRequest::kAsyncCheck | 0x1000;
constexpr int32_t kLoadVariablesFlags = URLRequest::kAsyncCheck | 0x800;
// From this version sent text is UTF-8 unless the content asks for the system code page.
constexpr int32_t kCodepageSendVersion = 6;

bool IsXMLDocument(ScriptObject* o) { return XMLDocumentOf(o) != nullptr; }

// Decoded variables become string variables of the object.
class ObjectVariables : public VariableSink {
public:
    ObjectVariables(ActionInterpreter* in, ScriptObject* object) : m_in(in), m_object(object) {}
    void SetStringVariable(const char* name, const char* value) override {
        m_in->SetMember(ScriptAtom::FromObjectPtr(m_object), m_in->Heap().Intern(name), m_in->NewString(value));
    }

private:
    ActionInterpreter* m_in;
    ScriptObject* m_object;
};

// Before a load is queued its target reads as not loaded. The three are the load's state, not the
// object's data: hidden from enumeration (and so from what the object sends) and not deletable.
void MarkLoading(ActionInterpreter* in, ScriptObject* target) {
    constexpr uint16_t kLoadStateFlags = kVarDontEnum | kVarDontDelete;
    target->SetVariable(in->Heap().Intern("loaded"), ScriptAtom::FromBoolean(false), kLoadStateFlags,
                        in->CaseSensitive());
    target->SetVariable(in->Heap().Intern("_bytesLoaded"), ScriptAtom::FromInlineInt(0), kLoadStateFlags,
                        in->CaseSensitive());
    target->SetVariable(in->Heap().Intern("_bytesTotal"), ScriptAtom::Undefined(), kLoadStateFlags,
                        in->CaseSensitive());
}

std::string EncodedVariables(ActionInterpreter* in, ScriptObject* o) {
    ZorvelString out;
    bool first = true;
    for (uint32_t i = 0; i < o->UsedSlots(); ++i) {
        const ScriptVariable* slot = o->LiveSlot(i);
        // The header list is the request's, never its data.
        if (slot == nullptr || (slot->GetFlags() & kVarDontEnum) ||
            (slot->Value().IsObject() && slot->Value().GetObject()->m_isFunction) ||
            slot->Name()->text == "_customHeaders")
            continue;
        const struct {
            const ScriptString* name;
            ScriptAtom value;
        } v{slot->Name(), slot->Value()};  // copied: the conversion may run script
        if (!first) out.AppendFormat("&");
        first = false;
        out.AppendEscaped(v.name->text.c_str(), in->Version(), true, false);
        out.AppendFormat("=");
        out.AppendEscaped(in->ToString(v.value).c_str(), in->Version(), true, false);
    }
    return out.c_str();
}

// Script-function links are never a load's URL.
// The native class of the loading members; its state is the receivers' last loads.
constexpr uint32_t kLoadClass = 301;

// Each receiver's last load that the player's loader took: an earlier one still under way when
// the receiver loads again is not heard.
class DataLoadsState : public ScriptNativeData {
public:
    static DataLoadsState* Of(ActionInterpreter* in) {
        auto& state = in->NativeClassState(kLoadClass);
        if (state == nullptr) state = std::make_unique<DataLoadsState>();
        return static_cast<DataLoadsState*>(state.get());
    }
    uint64_t Begin(const void* receiver) { return m_last[receiver] = ++m_count; }
    bool IsLast(const void* receiver, uint64_t serial) const {
        const auto it = m_last.find(receiver);
        return it != m_last.end() && it->second == serial;
    }
    void End(const void* receiver) { m_last.erase(receiver); }
    // A receiver whose load is under way lives until its answer, whatever script holds.
    void MarkValues(ScriptHeap& heap) const override {
        for (const auto& [receiver, serial] : m_last)
            heap.Mark(static_cast<ScriptObject*>(const_cast<void*>(receiver)));
    }

private:
    std::unordered_map<const void*, uint64_t> m_last;
    uint64_t m_count = 0;
};

// What the player's loader brings of a data load: its progress and text reach the receiver's
// _bytesLoaded, _bytesTotal and onData.
class DataLoadNotices : public MovieLoadNotices {
public:
    DataLoadNotices(ActionPlayer* player, const void* receiver)
        : m_player(player), m_receiver(receiver),
          m_serial(DataLoadsState::Of(&player->Interpreter())->Begin(receiver)) {}
    bool TakesContent() const override { return true; }
    void Progress(int64_t loaded, int64_t total) override {
        if (IsLast()) m_player->LoadProgress(m_receiver, loaded, total);
    }
    void Failed(int32_t /*httpStatus*/) override { Complete(nullptr); }
    void Arrived(const std::string& /*url*/, std::vector<uint8_t> bytes) override {
        const std::string text(bytes.begin(), bytes.end());
        Complete(text.c_str());
    }

private:
    bool IsLast() const { return DataLoadsState::Of(&m_player->Interpreter())->IsLast(m_receiver, m_serial); }
    void Complete(const char* text) {
        if (!IsLast()) return;
        DataLoadsState::Of(&m_player->Interpreter())->End(m_receiver);
        m_player->CompleteLoad(m_receiver, text);
    }
    ActionPlayer* m_player;
    const void* m_receiver;
    uint64_t m_serial;
};

// A LoadVars or XML request. The player's loader fetches those that read into a receiver (load
// and sendAndLoad, their posts with the request's headers); a send to a window is not a load.
class DataLoadRequest : public URLRequest {
public:
    explicit DataLoadRequest(ActionInterpreter* in) : m_player(dynamic_cast<ActionPlayer*>(in->Player())) {}
    std::unique_ptr<MovieLoadNotices> TakeMovieLoadNotices() override {
        if (m_player == nullptr || targetObject == nullptr || m_taken) return nullptr;
        m_taken = true;
        return std::make_unique<DataLoadNotices>(m_player, targetObject);
    }

private:
    ActionPlayer* m_player;
    bool m_taken = false;
};

bool IsScriptFunctionURL(const std::string& url) {
    return StartsWithIgnoringAsciiCase(SkipURLSpace(url.c_str()), "asfunction:");
}

// The names of the request's own headers (the content type is the body's, not one of them).
std::vector<std::string> HeaderNames(const std::string& headers) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < headers.size()) {
        size_t end = headers.find("\r\n", at);
        if (end == std::string::npos) end = headers.size();
        const std::string line = headers.substr(at, end - at);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && LowerAscii(line.substr(0, colon)) != "content-type")
            names.push_back(LowerAscii(line.substr(0, colon)));
        at = end + 2;
    }
    return names;
}

// A request with headers of its own waits for the permission check; the rest is queued at once.
bool Submit(ActionInterpreter* in, URLRequest* request) {
    const std::vector<std::string> names =
        request->hasHeaders ? HeaderNames(request->headers) : std::vector<std::string>{};
    if (names.empty()) return in->Player()->QueueURLRequest(request);
    const std::string url = request->url;
    CheckLegacyPermission(in, request->requestorContext, url, names,
                          [in, request](bool allowed) { LoadVarsPolicyDone(in, request, allowed); });
    return true;
}

void Send(ActionInterpreter* in, NativeCallInfo* call, ScriptObject* self, ScriptObject* loadInto) {
    CorePlayer* player = in->Player();
    auto arg = [&](int32_t i) { return i < call->argc ? call->args[i] : ScriptAtom::Undefined(); };
    // Arguments become text before anything changes: their conversions may run script.
    std::string url = in->ToString(arg(0));
    const bool get = LowerAscii(in->ToString(arg(2))) == "get";
    std::string window;
    const bool hasWindow = call->methodId == kSend && !arg(1).IsUndefined() && !arg(1).IsNull();
    if (hasWindow) window = in->ToString(arg(1));
    std::string data = in->ToString(call->thisAtom);
    // Content that asked for the system code page sends its text in it.
    if (in->Version() >= kCodepageSendVersion && LegacyUsesCodepage(in)) {
        char* converted = UTF8ToSystemEncoding(data.c_str(), true);
        data = converted != nullptr ? converted : "";
        std::free(converted);
    }
    if (player == nullptr || url.empty() || IsScriptFunctionURL(url)) {
        call->result = ScriptAtom::FromBoolean(false);
        return;
    }
    URLRequest* request = new DataLoadRequest(in);
    if (get) {
        // A query the URL already has goes on with the data (a second "?" would run the first
        // variable into the URL's last value).
        request->url = data.empty() ? url : url + (url.find('?') == std::string::npos ? "?" : "&") + data;
    } else {
        request->url = url;
        request->postData = data;
        // Only headers script may set reach the request, and no value or type breaks a line.
        ScriptAtom type = in->GetMember(ScriptAtom::FromObjectPtr(self), "contentType");
        const std::string contentType = type.IsString() ? type.GetString16()->text : std::string();
        ScriptAtom list = in->GetMember(ScriptAtom::FromObjectPtr(self), "_customHeaders");
        request->hasHeaders = true;
        const SecurityContext* caller = in->RunningContext();
        request->headers =
            "Content-Type: " + BuildRequestHeaders(in, contentType, list.IsObject() ? list.GetObject() : nullptr,
                                                   nullptr, caller != nullptr ? caller->headerPolicy : nullptr)
                                   .value();
    }
    request->hasTarget = hasWindow;
    request->target = window;
    if (loadInto != nullptr) {
        MarkLoading(in, loadInto);
        request->targetObject = loadInto;
        in->NoteLoad(loadInto);
        request->targetObjectKind = IsXMLDocument(loadInto) ? URLRequest::kXMLObject : URLRequest::kVariablesObject;
        request->flags = IsXMLDocument(loadInto) ? kLoadXMLFlags : kLoadVariablesFlags;
    }
    request->requestorContext = in->RunningContext();
    call->result = ScriptAtom::FromBoolean(Submit(in, request));
}

}  // namespace

void InstallLoadMethods(ActionInterpreter* in, ScriptObject* xmlPrototype, ScriptObject* loadVarsPrototype) {
    in->SetMethods(xmlPrototype, "load,send,sendAndLoad", &LoadDispatchProc, kLoad);
    in->SetMethods(xmlPrototype, "onData", &LoadDispatchProc, kXMLOnData);
    in->SetMethods(loadVarsPrototype, "load,send,sendAndLoad,decode", &LoadDispatchProc, kLoad);
    in->SetMethods(loadVarsPrototype, "onData,toString", &LoadDispatchProc, kVariablesOnData);
}

void LoadDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    auto arg = [&](int32_t i) { return i < call->argc ? call->args[i] : ScriptAtom::Undefined(); };
    // decode takes a primitive this as its object.
    if (call->methodId == kDecode && !call->thisAtom.IsObject() && !call->thisAtom.IsUndefined() &&
        !call->thisAtom.IsNull())
        if (ScriptObject* boxed = in->ToObject(call->thisAtom)) call->thisAtom = ScriptAtom::FromObjectPtr(boxed);
    ScriptObject* self = call->thisAtom.IsObject() ? call->thisAtom.GetObject() : nullptr;
    if (self == nullptr) return;
    ScriptAtom selfAtom = call->thisAtom;
    switch (call->methodId) {
    case kLoad: {
        const std::string url = in->ToString(arg(0));
        CorePlayer* player = in->Player();
        if (call->argc < 1 || player == nullptr || url.empty() || IsScriptFunctionURL(url)) {
            call->result = ScriptAtom::FromBoolean(false);
            break;
        }
        MarkLoading(in, self);
        URLRequest* request = new DataLoadRequest(in);
        request->url = url;
        request->targetObject = self;
        in->NoteLoad(self);
        request->targetObjectKind = IsXMLDocument(self) ? URLRequest::kXMLObject : URLRequest::kVariablesObject;
        request->flags = IsXMLDocument(self) ? kLoadXMLFlags : kLoadVariablesFlags;
        request->requestorContext = in->RunningContext();
        call->result = ScriptAtom::FromBoolean(player->QueueURLRequest(request));
        break;
    }
    case kSend: Send(in, call, self, nullptr); break;
    case kSendAndLoad: {
        ScriptObject* into = arg(1).IsObject() ? arg(1).GetObject() : nullptr;
        if (into == nullptr) {
            call->result = ScriptAtom::FromBoolean(false);
            break;
        }
        Send(in, call, self, into);
        break;
    }
    case kDecode: {
        // Only a plain object or a LoadVars takes variables from a text.
        if (call->argc < 1 || (!IsPlainObject(self) && self->m_type != kObjectLoadVars)) break;
        const std::string text = in->ToString(arg(0));
        ObjectVariables sink(in, self);
        CorePlayer::DecodeVariables(&sink, text.c_str(), LegacyUsesCodepage(in), in->Version(), false, false, nullptr,
                                    false);
        break;
    }
    case kXMLOnData:
    case kVariablesOnData: {
        ScriptAtom text = arg(0);
        ScriptAtom result;
        if (text.IsUndefined()) {
            ScriptAtom failed = ScriptAtom::FromBoolean(false);
            in->Call(in->GetMember(selfAtom, "onLoad"), selfAtom, &failed, 1, &result);
            break;
        }
        const char* parse = call->methodId == kXMLOnData ? "parseXML" : "decode";
        in->Call(in->GetMember(selfAtom, parse), selfAtom, &text, 1, &result);
        in->SetMember(selfAtom, in->Heap().Intern("loaded"), ScriptAtom::FromBoolean(true));
        ScriptAtom done = ScriptAtom::FromBoolean(true);
        in->Call(in->GetMember(selfAtom, "onLoad"), selfAtom, &done, 1, &result);
        break;
    }
    case kVariablesToString: call->result = in->NewString(EncodedVariables(in, self)); break;
    default: break;
    }
}

void LoadCompleted(ActionInterpreter* in, ScriptObject* object, const char* text) {
    if (object == nullptr) return;
    ScriptAtom self = ScriptAtom::FromObjectPtr(object);
    ScriptAtom arg = ScriptAtom::Undefined();
    if (text != nullptr) {
        const int32_t bytes = static_cast<int32_t>(std::char_traits<char>::length(text));
        in->SetMember(self, in->Heap().Intern("_bytesLoaded"), in->Heap().FromInt(bytes));
        in->SetMember(self, in->Heap().Intern("_bytesTotal"), in->Heap().FromInt(bytes));
        arg = in->NewString(text);
    }
    in->RunCallback(in->GetMember(self, "onData"), self, &arg, 1);
}
