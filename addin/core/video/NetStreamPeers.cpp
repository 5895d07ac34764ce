// A direct-connections publisher and the peer streams that play it: the peer's play and
// closeStream requests move a peer stream between the connection's waiting list and the
// publisher's subscribers, published messages are copied to the subscribers by their receive
// and pause choices, and publishing or unpublishing under a name connects or lets them go.
#include <cmath>
#include <string>
#include <utility>

#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kAudioIndex = 0;
constexpr int32_t kVideoIndex = 1;
constexpr int32_t kFewestPlayValues = 4;
constexpr int32_t kMostPlayValues = 7;
// The start of a peer's play: -1 live, -2 live or recorded; its length only -1 (to the end).
constexpr double kLiveStart = -1;
constexpr double kAnyStart = -2;
constexpr double kWholeLength = -1;
constexpr uint8_t kKeyFrameNibble = 1;
constexpr uint16_t kStreamBeginEvent = 0;
constexpr uint32_t kStreamBeginSize = 6;
constexpr uint8_t kUserControlType = 4;

bool Is(const StreamValue& value, uint8_t marker) { return value && value->marker == marker; }
bool IsText(const StreamValue& value) { return Is(value, SolValue::kString) || Is(value, SolValue::kLongString); }
bool IsIntegerValue(const StreamValue& value, double wanted) {
    return Is(value, SolValue::kNumber) && value->number == wanted;
}

// A publish name without its leading slash, or "NULL" for none.
std::string Shown(const std::string& name) { return name.empty() ? std::string("NULL") : name.substr(1); }

bool Remove(PtrArray<NetStream>* list, NetStream* stream) {
    if (list == nullptr) return false;
    for (uint32_t i = 0; i < list->Count(); ++i) {
        if (list->Get(i) == stream) {
            list->Remove(i);
            return true;
        }
    }
    return false;
}

bool Holds(PtrArray<NetStream>& list, NetStream* stream) {
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list.Get(i) == stream) return true;
    }
    return false;
}

}  // namespace

int32_t NetStream::CountSubscribers() {
    if (!directConnections) return 0;
    std::lock_guard<std::recursive_mutex> hold(peerLock);
    return int32_t(peerStreams.Count());
}

void NetStream::DistributeToPeers(TCMessage* message, int32_t channel) {
    {
        std::lock_guard<std::recursive_mutex> hold(peerLock);
        for (uint32_t i = 0; i < peerStreams.Count(); ++i) {
            NetStream* peer = peerStreams.Get(i);
            if (peer->peerPaused) continue;
            if (channel == kAudioIndex && !peer->receiveAudio) continue;
            if (channel == kVideoIndex) {
                if (!peer->receiveVideo) continue;
                const int32_t ready = m_host->PeerVideoFlowReady(peer);
                if (ready == NetStreamHost::kPeerFlowBusy) {
                    peer->peerKeyframeWait = true;
                    continue;
                }
                if (peer->peerKeyframeWait) {
                    if (message->Length() == 0 || message->PayloadByte(0) >> 4 != kKeyFrameNibble) continue;
                    peer->peerKeyframeWait = false;
                }
            }
            peer->Distribute(message->Clone(), channel, true);
        }
    }
    DeleteMessage(message);
}

void NetStream::PropagateReliability(int32_t bits) {
    std::lock_guard<std::recursive_mutex> hold(peerLock);
    for (uint32_t i = 0; i < peerStreams.Count(); ++i) {
        NetStream* peer = peerStreams.Get(i);
        if ((bits & kReliableVideo) && !peer->videoReliableSet) peer->videoReliable = videoReliable;
        if ((bits & kReliableData) && !peer->dataReliableSet) peer->dataReliable = dataReliable;
        if ((bits & kReliableAudio) && !peer->audioReliableSet) peer->audioReliable = audioReliable;
    }
}

void NetStream::SendSampleAccess() {
    if (!m_host) return;
    const StreamValues values{SolValue::String("|RtmpSampleAccess"), SolValue::Boolean(audioSampleAccess),
                              SolValue::Boolean(videoSampleAccess)};
    if (TCMessage* message = PublishDataMessage(values)) m_host->PostMessage(this, kCommandChannel, message, false);
}

void NetStream::SendStreamBegin(NetStream* subscriber) {
    uint8_t bytes[kStreamBeginSize] = {uint8_t(kStreamBeginEvent >> 8),     uint8_t(kStreamBeginEvent),
                                       uint8_t(subscriber->streamId >> 24), uint8_t(subscriber->streamId >> 16),
                                       uint8_t(subscriber->streamId >> 8),  uint8_t(subscriber->streamId)};
    if (TCMessage* message =
            TCMessage::Create(kUserControlType, GetConnectionTime(), subscriber->streamId, bytes, kStreamBeginSize)) {
        m_host->PostMessage(subscriber, kCommandChannel, message, false);
    }
}

void NetStream::OnPeerPlay(const StreamValues& values) {
    if (!m_host) return;
    const int32_t count = int32_t(values.size());
    const bool badStart = count > 4 && !IsIntegerValue(values[4], kLiveStart) && !IsIntegerValue(values[4], kAnyStart);
    const bool badLength = count > 5 && !IsIntegerValue(values[5], kWholeLength);
    if (count < kFewestPlayValues || count > kMostPlayValues || badStart || badLength) {
        SendPeerStatus("error", "NetConnection.Call.BadValue", nullptr);
        return;
    }
    const StreamValue& name = values[3];
    const bool stop = (Is(name, SolValue::kBoolean) && !name->boolean) || (IsText(name) && name->text.empty());
    if (stop) {
        StopPeerPlay();
        return;
    }
    if (!IsText(name)) return;
    const std::string wanted = name->text[0] == '/' ? name->text : "/" + name->text;
    peerPlayName = wanted;
    for (NetStream* publisher : m_host->ConnectionStreams()) {
        if (publisher == nullptr || !publisher->directConnections) continue;
        publishStartTime = peerTimeBase = publisher->publishClock.Now(int32_t(GetConnectionTime())) / 1000.0;
        if (publisher->publishName != wanted) continue;
        if (!m_host->AskPeerConnect(publisher, this)) {
            SendPeerStatus("error", "NetStream.Play.Failed", nullptr);
            continue;
        }
        OnPeerCloseStream();
        peerPlayName = wanted;
        {
            std::lock_guard<std::recursive_mutex> hold(publisher->peerLock);
            publisher->peerStreams.Append(this);
            PlayerTrace("Moving stream %08x to peerStreams 2...\n", unsigned(uintptr_t(this)));
            publisher->PropagateReliability(kReliableAudio | kReliableVideo | kReliableData);
            if (Remove(m_host->UnconnectedPeerStreams(), this)) {
                PlayerTrace("...Moving stream %08x from unconnectedPeerStreams\n", unsigned(uintptr_t(this)));
            }
        }
        SendSampleAccess();
        publisher->SendStreamBegin(this);
        const std::string reset = "Playing and resetting " + Shown(wanted);
        SendPeerStatus("status", "NetStream.Play.Reset", reset.c_str());
        publisher->SendStatus("NetStream.Play.Reset", "status", reset.c_str());
        const std::string start = "Started playing " + Shown(wanted);
        SendPeerStatus("status", "NetStream.Play.Start", start.c_str());
        publisher->SendStatus("NetStream.Play.Start", "status", start.c_str());
        return;
    }
}

void NetStream::StopPeerPlay() {
    for (NetStream* publisher : m_host->ConnectionStreams()) {
        if (publisher == nullptr || !publisher->directConnections) continue;
        std::lock_guard<std::recursive_mutex> hold(publisher->peerLock);
        if (!Holds(publisher->peerStreams, this)) continue;
        const std::string text = "Stopped playing " + Shown(publisher->publishName);
        peerPlayName.clear();
        if (PtrArray<NetStream>* waiting = m_host->UnconnectedPeerStreams()) waiting->Append(this);
        Remove(&publisher->peerStreams, this);
        PropagateReliability(kReliableAudio | kReliableVideo | kReliableData);
        SendStatus("NetStream.Play.Stop", "status", text.c_str());
        publisher->SendStatus("NetStream.Play.Stop", "status", text.c_str());
        return;
    }
}

void NetStream::OnPeerCloseStream() {
    if (!m_host) return;
    for (NetStream* publisher : m_host->ConnectionStreams()) {
        if (publisher == nullptr || publisher == this || !publisher->directConnections) continue;
        std::lock_guard<std::recursive_mutex> hold(publisher->peerLock);
        if (!Holds(publisher->peerStreams, this)) continue;
        peerPlayName.clear();
        peerTimeBase = publisher->publishClock.Now(int32_t(GetConnectionTime())) / 1000.0;
        PlayerTrace("Move stream %08x from into unconnectedPeerStreams from peerStreams", unsigned(uintptr_t(this)));
        if (PtrArray<NetStream>* waiting = m_host->UnconnectedPeerStreams()) waiting->Append(this);
        Remove(&publisher->peerStreams, this);
        return;
    }
}

void NetStream::LeavePeers() {
    if (!m_host) return;
    OnPeerCloseStream();
    Remove(m_host->UnconnectedPeerStreams(), this);
    std::lock_guard<std::recursive_mutex> hold(peerLock);
    while (NetStream* peer = peerStreams.PopLast()) {
        if (PtrArray<NetStream>* waiting = m_host->UnconnectedPeerStreams()) waiting->Append(peer);
    }
}

void NetStream::ReleaseSubscribers(const std::string& text) {
    std::lock_guard<std::recursive_mutex> hold(peerLock);
    while (NetStream* peer = peerStreams.PopLast()) {
        peer->SendPeerStatus("status", "NetStream.Play.UnpublishNotify", text.c_str());
        PlayerTrace("Moving stream %08x from peerStreams to unconnectedPeerStreams\n", unsigned(uintptr_t(peer)));
        if (PtrArray<NetStream>* waiting = m_host->UnconnectedPeerStreams()) waiting->Append(peer);
    }
}

void NetStream::UnpublishToPeers() {
    const std::string text = (publishName.empty() ? std::string("NULL") : publishName) + " is now unpublished.";
    bool told = false;
    for (NetStream* subscriber : m_host->ConnectionStreams()) {
        if (subscriber == nullptr || subscriber == this || subscriber->peerPlayName != publishName) continue;
        {
            std::lock_guard<std::recursive_mutex> hold(peerLock);
            if (Remove(&peerStreams, subscriber)) {
                PlayerTrace("Moving stream %08x from peerStreams to unconnectedPeerStreams\n",
                            unsigned(uintptr_t(subscriber)));
                if (PtrArray<NetStream>* waiting = m_host->UnconnectedPeerStreams()) waiting->Append(subscriber);
            }
        }
        subscriber->SendPeerStatus("status", "NetStream.Play.UnpublishNotify", text.c_str());
        told = true;
    }
    if (told) SendPeerStatus("status", "NetStream.Play.UnpublishNotify", text.c_str());
    publishName.clear();
    SendStatus("NetStream.Unpublish.Success", "status", text.c_str());
}

void NetStream::PublishToPeers(const std::string& given) {
    const std::string name = given[0] == '/' ? given : "/" + given;
    for (NetStream* other : m_host->ConnectionStreams()) {
        if (other == nullptr || other == this || !other->directConnections || other->streamKind == 0 ||
            other->publishName != name) {
            continue;
        }
        other->SendStatus("NetStream.Unpublish.Success", "status", (name + " is now unpublished.").c_str());
        other->Close(false);
    }
    const std::string old = publishName;
    if (!old.empty()) SendStatus("NetStream.Unpublish.Success", "status", (old + " is now unpublished.").c_str());
    publishName = name;
    const std::string text = name + " is now published.";
    ReleaseSubscribers(old + " is now unpublished.");
    bool accepted = false;
    for (NetStream* subscriber : m_host->ConnectionStreams()) {
        if (subscriber == nullptr || subscriber == this || subscriber->peerPlayName != publishName) continue;
        if (!m_host->AskPeerConnect(this, subscriber)) {
            subscriber->SendPeerStatus("error", "NetStream.Play.Failed", nullptr);
            continue;
        }
        {
            std::lock_guard<std::recursive_mutex> hold(peerLock);
            if (Remove(m_host->UnconnectedPeerStreams(), subscriber)) {
                subscriber->publishStartTime +=
                    publishClock.Now(int32_t(GetConnectionTime())) / 1000.0 - subscriber->peerTimeBase;
                PlayerTrace("Moving stream %08x to peerStreams 1...\n", unsigned(uintptr_t(subscriber)));
                peerStreams.Append(subscriber);
                PropagateReliability(kReliableAudio | kReliableVideo | kReliableData);
                PlayerTrace("...Moving stream %08x from unconnectedPeerStreams\n", unsigned(uintptr_t(subscriber)));
            }
        }
        SendStreamBegin(subscriber);
        subscriber->SendPeerStatus("status", "NetStream.Play.PublishNotify", text.c_str());
        accepted = true;
    }
    if (accepted) SendPeerStatus("status", "NetStream.Play.PublishNotify", text.c_str());
    SendStatus("NetStream.Publish.Start", "status", text.c_str());
}
