// Data messages inside a played stream: when each is due, the names the stream consumes itself
// (metadata, XMP data, sample-access rights), the rest handed to the client, and the
// "NetStream.Play.Complete" message held until playback ends.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/VideoUtils.h"

namespace {

constexpr int kData = TCMessage::kKindData;
constexpr uint32_t kForceAfterMs = 500;
constexpr uint32_t kCapBackBufferData = 0x40;
constexpr int32_t kNoAudioCodec = 2048;
constexpr int32_t kAccessReadable = 1;
constexpr int32_t kAccessDenied = 4;
constexpr int32_t kFirstMediaTypeDataVersion = 12;

bool IsReserved(const std::string& name, const char* const* reserved) {
    for (; reserved && *reserved; ++reserved) {
        if (strcasecmp(name.c_str(), *reserved) == 0) return true;
    }
    return false;
}

bool IsString(const StreamValues& values, size_t index) {
    return index < values.size() && values[index] &&
           (values[index]->marker == SolValue::kString || values[index]->marker == SolValue::kLongString);
}

bool BooleanAt(const StreamValues& values, size_t index) {
    return index < values.size() && values[index] && values[index]->marker == SolValue::kBoolean &&
           values[index]->boolean;
}

const SolValue* MemberOf(const SolValue& object, const char* name) {
    for (const auto& [key, value] : object.members) {
        if (key == name && value) return value.get();
    }
    return nullptr;
}

// Script conversion of a value to a number: numbers, booleans and numeric strings.
double NumberOf(const SolValue& value) {
    switch (value.marker) {
    case SolValue::kNumber: return value.number;
    case SolValue::kBoolean: return value.boolean ? 1 : 0;
    case SolValue::kString:
    case SolValue::kLongString: {
        char* end = nullptr;
        const double number = strtod(value.text.c_str(), &end);
        return end && end != value.text.c_str() ? number : 0;
    }
    default: return 0;
    }
}

// ToUint32 of a number: truncated, modulo 2^32; non-finite values give 0.
uint32_t ToUint32(double number) {
    if (!std::isfinite(number)) return 0;
    double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<uint32_t>(wrapped);
}

bool IsObject(const SolValue* value) {
    return value && (value->marker == SolValue::kObject || value->marker == SolValue::kEcmaArray ||
                     value->marker == SolValue::kTypedObject);
}

StreamValue StoredObject(const std::vector<uint8_t>& copy, const char* name, bool scriptVm) {
    if (copy.empty() || !scriptVm) return nullptr;
    StreamValues values;
    NetStream::DecodeValues(copy.data(), copy.size() - 1, NetStream::kMaxMessageValues, &values);
    if (values.size() != 2 || !IsString(values, 0) || strcasecmp(values[0]->text.c_str(), name) != 0) return nullptr;
    return values[1];
}

}  // namespace

const char* const NetStream::kReservedNames[] = {
    "publish",       "play",        "receiveAudio",      "receiveVideo", "pause",
    "seek",          "close",       "attachAudio",       "attachVideo",  "send",
    "call",          "onStatus",    "setBufferTime",     "play2",        "getBufferInfo",
    "onPeerConnect", "appendBytes", "appendBytesAction", nullptr};

bool NetStream::DecodeValues(const uint8_t* payload, size_t length, size_t maxValues, StreamValues* values) {
    values->clear();
    if (!payload) return false;
    SolAmf0Reader reader(payload, length, 0);
    while (!reader.AtEnd()) {
        if (values->size() == maxValues) return true;
        StreamValue value;
        if (!reader.ReadValue(&value)) break;
        values->push_back(std::move(value));
    }
    return false;
}

int32_t NetStream::GetTime() {
    TMutexLocker hold(&streamLock);
    int64_t t = static_cast<int64_t>(time * 1000);
    if (!paused && !timeFrozen) {
        if (listener.decoderDrained && playbackEnded) {
            t = std::max(lastAudioTs, lastVideoTs);
        } else if (receiveQueue.bufferTime != 0) {
            t = receiveQueue.GetPlayTime();
        } else if (streamDescription.audioCodec != kNoAudioCodec) {
            int32_t heard = 0;
            bool playing = false;
            {
                std::lock_guard<std::mutex> speaker(jitterLock);
                playing = jitterAudio && jitterAudio->PlaybackTime(&heard);
            }
            std::lock_guard<std::mutex> clock(audioLock);
            t = playing ? heard : audioClockTime;
        } else {
            t = lastFrameTime;
        }
    }
    return t < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(t, INT32_MAX));
}

TCMessage* NetStream::PeekHead(int kind) {
    if (kind < 0 || kind >= TCMessage::kKindCount) return nullptr;
    TMutexLocker directHold(&directQueue.Lock());
    if (directQueue.active) return directQueue.Head(kind);
    TMutexLocker hold(&receiveQueue.Lock());
    return receiveQueue.Forward(kind).head;
}

bool NetStream::ProcessDataMessage(TCMessage* message) {
    if (!message) {
        TCMessage* head = PeekHead(kData);
        if (!head) return false;
        bool force = false;
        if (directQueue.active) {
            std::lock_guard<std::mutex> clock(audioLock);
            force = streamDescription.audioCodec == kNoAudioCodec ||
                    static_cast<int32_t>(GetConnectionTime() - static_cast<uint32_t>(audioClockWall)) >
                        int32_t(kForceAfterMs);
        }
        const int32_t now = GetTime();
        {
            TMutexLocker hold(&streamLock);
            currentTimeMs = now;
            const double reached = std::min<double>(now, std::max(lastAudioTs, lastVideoTs)) / 1000.0;
            if (reached > time) time = reached;
        }
        TMutexLocker directHold(&directQueue.Lock());
        TMutexLocker queueHold(&receiveQueue.Lock());
        head = directQueue.active ? directQueue.Head(kData) : receiveQueue.Forward(kData).head;
        if (!head) return false;
        if (!playbackEnded && !force && int64_t(head->Timestamp()) > int64_t(now)) return false;
        message = PopActive(kData);
        if (!message) return false;
    }
    {
        TMutexLocker hold(&streamLock);
        const double at = message->Timestamp() / 1000.0;
        if (at > time) time = at;
    }
    if (receiveQueue.bufferTime != 0 && m_host && (m_host->ServerCapabilities() & kCapBackBufferData) != 0 &&
        !fileStream && inBufferSeek) {
        receiveQueue.AddToBackBuffer(message);
    }
    if (message->Type() & TCMessage::kFilterBit) {
        DeleteMessage(message);
        return true;
    }
    const uint8_t* payload = message->Payload();
    uint32_t length = message->Length();
    if (message->Type() == TCMessage::kTypeDataAmf3 && length > 0) {
        if (payload[0] != 0) {
            DeleteMessage(message);
            return false;
        }
        ++payload;
        --length;
    }
    if (m_host && !m_host->HasSecurityContext(this)) PlayerTrace("SecurityContext is NULL");
    const bool holdsComplete = ContainsString(payload, int32_t(length), "onPlayStatus") &&
                               ContainsString(payload, int32_t(length), "NetStream.Play.Complete");
    if (!endReported && holdsComplete) {
        TMutexLocker hold(&streamLock);
        if (pendingDataMessage != message) DeleteMessage(pendingDataMessage);
        pendingDataMessage = message;
        return false;
    }
    InspectMetaData(payload, length);
    DispatchDataMessage(payload, length, kReservedNames, message->Timestamp());
    DeleteMessage(message);
    return true;
}

void NetStream::DispatchDataMessage(const uint8_t* payload, uint32_t length, const char* const* reserved,
                                    uint32_t timeMs) {
    StreamValues values;
    DecodeValues(payload, length, kMaxMessageValues, &values);
    if (!IsString(values, 0)) return;
    const std::string& name = values[0]->text;
    auto keep = [&](std::vector<uint8_t>* copy) {
        copy->assign(payload, payload + length);
        copy->push_back(0);
    };
    if (name == "onMetaData") {
        keep(&storedMetaData);
    } else if (name == "onXMPData") {
        keep(&storedXmpData);
    } else if (name == "|RtmpSampleAccess") {
        audioSampleAccess = BooleanAt(values, 1);
        videoSampleAccess = BooleanAt(values, 2);
        if (receiveQueue.bufferTime != 0 && m_host) {
            m_host->SetSoundSampleAccess(this, audioSampleAccess ? kAccessReadable : kAccessDenied);
        }
        return;
    }
    const StreamValues args(values.begin() + 1, values.end());
    if (m_host && !IsReserved(name, reserved)) {
        StreamValue ignored;
        m_host->InvokeClientHandler(this, name, args, &ignored);
    }
    DispatchMediaTypeData(timeMs, name, args, reserved);
}

void NetStream::DispatchMediaTypeData(uint32_t timeMs, const std::string& name, const StreamValues& args,
                                      const char* const* reserved) {
    if (IsReserved(name, reserved) || !m_host || !m_host->HasScriptVmObject(this) ||
        MovieVersion() < kFirstMediaTypeDataVersion) {
        return;
    }
    m_host->DispatchMediaTypeData(this, name, args, timeMs / 1000.0);
}

void NetStream::DispatchPlayComplete() {
    if (!m_host || !m_host->HasScriptVmObject(this) || MovieVersion() < kFirstMediaTypeDataVersion) return;
    auto info = SolValue::Object();
    info->members.emplace_back("level", SolValue::String("status"));
    info->members.emplace_back("code", SolValue::String("NetStream.Play.Complete"));
    const StreamValues args{info};
    StreamValue ignored;
    m_host->InvokeClientHandler(this, "onPlayStatus", args, &ignored);
    m_host->DispatchMediaTypeData(this, "onPlayStatus", args, GetTime() / 1000.0);
}

void NetStream::InspectMetaData(const uint8_t* payload, uint32_t length) {
    StreamValues values;
    DecodeValues(payload, length, kMaxMessageValues, &values);
    if (!IsString(values, 0) || values[0]->text != "onMetaData" || values.size() < 2 || !IsObject(values[1].get())) {
        return;
    }
    const SolValue& meta = *values[1];
    TMutexLocker hold(&streamLock);
    if (const SolValue* width = MemberOf(meta, "width"); width && streamDescription.width == 0) {
        streamDescription.width = static_cast<int32_t>(ToUint32(NumberOf(*width)));
    }
    if (const SolValue* height = MemberOf(meta, "height"); height && streamDescription.height == 0) {
        streamDescription.height = static_cast<int32_t>(ToUint32(NumberOf(*height)));
    }
    if (streamDescription.width < 0 || streamDescription.height < 0) {
        streamDescription.width = 0;
        streamDescription.height = 0;
    }
    const SolValue* rate = MemberOf(meta, "framerate");
    if (!rate) rate = MemberOf(meta, "videoframerate");
    if (rate) metaFrameRate = NumberOf(*rate);
}

StreamValue NetStream::GetMetaData() {
    return StoredObject(storedMetaData, "onMetaData", m_host && m_host->HasScriptVmObject(this));
}

StreamValue NetStream::GetXmpData() {
    return StoredObject(storedXmpData, "onXMPData", m_host && m_host->HasScriptVmObject(this));
}

void NetStream::DispatchProbedData() {
    std::vector<TCMessage*> due;
    {
        TMutexLocker hold(&streamLock);
        due.swap(probedData);
    }
    for (TCMessage* message : due) ProcessDataMessage(message);
}
