// Command messages received on the stream's message stream id: the server's status events and
// replies to the stream's calls, and the requests of a peer this stream serves.
#include <strings.h>

#include <cstring>

#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr int32_t kAmf3Encoding = 3;
// Media channels by index: 0 audio, 1 video.
constexpr int32_t kAudioIndex = 0;

bool Is(const StreamValue& value, uint8_t marker) { return value && value->marker == marker; }

bool IsText(const StreamValue& value) { return Is(value, SolValue::kString) || Is(value, SolValue::kLongString); }

bool IsObject(const StreamValue& value) {
    return Is(value, SolValue::kObject) || Is(value, SolValue::kEcmaArray) || Is(value, SolValue::kTypedObject);
}

const SolValue* Member(const SolValue& object, const char* name) {
    for (const auto& [key, value] : object.members) {
        if (key == name && value) return value.get();
    }
    return nullptr;
}

std::string TextMember(const SolValue& object, const char* name) {
    const SolValue* value = Member(object, name);
    return value && (value->marker == SolValue::kString || value->marker == SolValue::kLongString) ? value->text
                                                                                                   : std::string();
}

StreamValue StatusObject(const char* level, const char* code, const char* description) {
    auto info = SolValue::Object();
    info->members.emplace_back("level", SolValue::String(level));
    info->members.emplace_back("code", SolValue::String(code));
    if (description) info->members.emplace_back("description", SolValue::String(description));
    return info;
}

}  // namespace

bool NetStreamHost::DeliverStatusInfo(NetStream* stream, const SolValue& info, bool* handlerFound) {
    const std::string code = TextMember(info, "code");
    const std::string level = TextMember(info, "level");
    const std::string description = TextMember(info, "description");
    const std::string details = TextMember(info, "details");
    return DeliverStatus(stream, code.c_str(), level.c_str(),
                         Member(info, "description") ? description.c_str() : nullptr,
                         Member(info, "details") ? details.c_str() : nullptr, false, handlerFound);
}

void NetStreamHost::PostMessage(NetStream*, int32_t, TCMessage* message, bool) { DeleteMessage(message); }

void NetStreamHost::PostConnectionCommand(TCMessage* message) { DeleteMessage(message); }

void NetStreamHost::ReportMetric(const char* metric, const std::string& value) {
    zvm::PlayerTelemetry* telemetry = Telemetry();
    if (telemetry != nullptr && telemetry->active) telemetry->WriteStringMetric(metric, value.c_str());
}

bool NetStream::SendStatusInfo(const SolValue& info) {
    const std::string code = TextMember(info, "code");
    const std::string level = TextMember(info, "level");
    if (!code.empty()) PlayerTrace("NetStream Status:%s\n", code.c_str());
    DropStoredDataOnFailure(code.c_str());
    if (!m_host) return false;
    dispatchingStatus = true;
    bool handlerFound = false;
    bool handled = m_host->DeliverStatusInfo(this, info, &handlerFound);
    if (strcasecmp(level.c_str(), "error") == 0 && !handlerFound && !handled) {
        // The connection hears the event as the stream's handler would have: its details too.
        const std::string description = TextMember(info, "description");
        const std::string details = TextMember(info, "details");
        handled = m_host->DispatchConnectionStatus(this, code.c_str(), level.c_str(),
                                                   Member(info, "description") ? description.c_str() : nullptr,
                                                   Member(info, "details") ? details.c_str() : nullptr);
    }
    dispatchingStatus = false;
    return handled;
}

// A command of AMF0 values on the command channel; with AMF3 encoding a zero byte switches the
// message to type 17 and the values stay AMF0 (every AMF3 reader takes them).
TCMessage* NetStream::CommandMessage(NetStream* stream, const StreamValues& values) {
    const bool amf3 = stream->Host() && stream->Host()->ObjectEncoding(stream) >= kAmf3Encoding;
    std::vector<uint8_t> bytes;
    if (amf3) bytes.push_back(0);
    for (const auto& value : values) {
        SolAmf0Writer writer(&bytes);
        writer.PutValue(value ? value : SolValue::Of(SolValue::kNull));
    }
    return TCMessage::Create(amf3 ? TCMessage::kTypeCommandAmf3 : TCMessage::kTypeCommand, stream->GetConnectionTime(),
                             stream->streamId, bytes.data(), uint32_t(bytes.size()));
}

void NetStream::SendPeerStatus(const char* level, const char* code, const char* description) {
    if (!m_host) return;
    const StreamValues values{SolValue::String("onStatus"), SolValue::Number(0), SolValue::Of(SolValue::kNull),
                              StatusObject(level, code, description)};
    if (TCMessage* message = CommandMessage(this, values)) m_host->PostMessage(this, kCommandChannel, message, false);
}

void NetStream::DispatchCommand(const TCMessage* message) {
    if (!message || !m_host) return;
    const uint8_t* payload = message->Payload();
    uint32_t length = message->Length();
    if (message->Type() == TCMessage::kTypeCommandAmf3) {
        if (!m_host->HasScriptVmObject(this) || m_host->ObjectEncoding(this) < kAmf3Encoding || length == 0 ||
            payload[0] != 0) {
            return;
        }
        ++payload;
        --length;
    }
    if (!m_host->HasSecurityContext(this)) PlayerTrace("SecurityContext is NULL");
    StreamValues values;
    if (DecodeValues(payload, length, kMaxMessageValues, &values)) ReportAssertFailure(__FILE__, __LINE__);
    if (values.size() < 3 || !IsText(values[0])) {
        ReportAssertFailure(__FILE__, __LINE__);
        return;
    }
    const char* name = values[0]->text.c_str();
    const double transactionId = Is(values[1], SolValue::kNumber) ? values[1]->number : 0;
    const StreamValue argument = values.size() > 3 ? values[3] : nullptr;
    const bool buffered = receiveQueue.bufferTime != 0 && receiveQueue.isPlayStream && !fileStream;

    if (strcasecmp(name, "_result") == 0 || strcasecmp(name, "_error") == 0) {
        const bool isResult = strcasecmp(name, "_result") == 0;
        const auto outcome = m_host->DeliverCallReply(this, transactionId, isResult, argument);
        if (!isResult && outcome == NetStreamHost::ReplyOutcome::kNotHandled && IsObject(argument)) {
            SendStatusInfo(*argument);
        }
        return;
    }
    if (strcasecmp(name, "onStatus") == 0) {
        if (!IsObject(argument)) {
            ReportAssertFailure(__FILE__, __LINE__);
            return;
        }
        const std::string code = TextMember(*argument, "code");
        bool swallow = false;
        if (code == "NetStream.Pause.Notify") {
            if (buffered && receiveQueue.pauseNotifySkip > 0) {
                swallow = true;
                --receiveQueue.pauseNotifySkip;
            }
        } else if (code == "NetStream.Unpause.Notify") {
            swallow = buffered;
        } else if (code == "NetStream.Play.Start") {
            if (buffered) receiveQueue.notifyPlayStop = false;
            serverPlayStarted = true;
            serverPlayStopped = false;
        } else if (code == "NetStream.Play.Stop") {
            if (serverPlayStarted) serverPlayStopped = true;
            if (buffered) receiveQueue.notifyPlayStop = true;
        } else if (code == "NetStream.Play.Transition") {
            if (receiveQueue.bufferTime != 0 && !fileStream) {
                receiveQueue.switchPending = false;
                switchTime = 0xFFFFFFFFu;
            }
        }
        if (code == "NetStream.Play.Start" || code == "NetStream.Play.Transition") {
            resourceName = TextMember(*argument, "details");
        }
        if (!swallow) SendStatusInfo(*argument);
        if (code == "NetStream.Publish.BadName") Close(false);
        return;
    }
    if (strcasecmp(name, "receiveAudio") == 0) {
        if (!Is(argument, SolValue::kBoolean)) return;
        const bool was = receiveAudio;
        receiveAudio = argument->boolean;
        if (was && !receiveAudio && !m_host->ConnectedToNull()) {
            if (TCMessage* empty =
                    TCMessage::Create(TCMessage::kTypeAudio, GetConnectionTime(), streamId, nullptr, 0)) {
                Distribute(empty, kAudioIndex, true);
            }
        }
        return;
    }
    if (strcasecmp(name, "receiveVideo") == 0) {
        if (Is(argument, SolValue::kBoolean)) receiveVideo = argument->boolean;
        return;
    }
    if (strcasecmp(name, "pause") == 0 || strcasecmp(name, "pauseRaw") == 0) {
        if (Is(argument, SolValue::kBoolean)) {
            peerPaused = argument->boolean;
        } else if (!argument || Is(argument, SolValue::kUndefined)) {
            peerPaused = !peerPaused;
        }
        const std::string played = peerPlayName.empty() ? std::string("NULL") : peerPlayName.substr(1);
        if (peerPaused) {
            SendPeerStatus("status", "NetStream.Pause.Notify", ("Pausing " + played).c_str());
        } else {
            SendPeerStatus("status", "NetStream.Unpause.Notify", ("Unpausing " + played).c_str());
            SendPeerStatus("status", "NetStream.Play.Start", ("Started playing " + played).c_str());
        }
        return;
    }
    if (strcasecmp(name, "closeStream") == 0) {
        OnPeerCloseStream();
        return;
    }
    if (strcasecmp(name, "play") == 0) {
        OnPeerPlay(values);
        return;
    }
    const StreamValues args(values.begin() + 3, values.end());
    StreamValue result;
    const bool handled = m_host->InvokeClientHandler(this, values[0]->text, args, &result);
    if (transactionId == 0) return;
    // Both answers carry the command object's null, so the caller finds the answer at value 3.
    StreamValues reply{SolValue::String(handled ? "_result" : "_error"), SolValue::Number(transactionId),
                       SolValue::Of(SolValue::kNull)};
    if (handled) {
        reply.push_back(result ? result : SolValue::Of(SolValue::kUndefined));
    } else {
        auto failure = SolValue::Object();
        failure->members.emplace_back("code", SolValue::String("NetConnection.Call.Failed"));
        failure->members.emplace_back("level", SolValue::String("error"));
        reply.push_back(std::move(failure));
    }
    if (TCMessage* answer = CommandMessage(this, reply)) m_host->PostMessage(this, kCommandChannel, answer, false);
}

void NetStream::Call(StreamCall* call) {
    if (!call || !IsText(call->At(1))) {
        ReportAssertFailure(__FILE__, __LINE__);
        return;
    }
    StreamController* control = EnsureController();
    const char* name = call->At(1)->text.c_str();
    bool handled = false;
    if (strcasecmp(name, "play2") == 0 || strcasecmp(name, "loadMetadata") == 0) {
        handled = control->Play2(call);
    } else if (strcasecmp(name, "play") == 0) {
        handled = control->Play(call);
    } else if (strcasecmp(name, "seek") == 0) {
        handled = control->Seek(call);
    } else if (strcasecmp(name, "pause") == 0) {
        handled = control->Pause(call);
    } else if (strcasecmp(name, "publish") == 0) {
        handled = control->Publish(call);
    }
    if (!handled) SendCommand(*call);
}

void NetStream::SendCommand(const StreamCall& c) {
    const StreamCall* call = &c;
    if (!m_host || m_host->ConnectedToNull()) return;
    const StreamValue& responder = call->At(2);
    const double id = IsObject(responder) ? m_host->RegisterPendingCall(this, responder) : 0;
    StreamValues values{call->At(1), SolValue::Number(id), SolValue::Of(SolValue::kNull)};
    for (size_t i = 3; i < call->Count(); ++i) values.push_back(call->At(i));
    TCMessage* message = CommandMessage(this, values);
    if (!message) return;
    if (directConnections) {
        DeleteMessage(message);
        return;
    }
    m_host->PostMessage(this, kCommandChannel, message, false);
}
