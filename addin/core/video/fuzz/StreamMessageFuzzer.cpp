// Received commands and data messages into a stream. The first byte picks the message type and
// the stream's set-up (object encoding, buffer time, a played peer name); the rest is the payload.
// The stream waits as a peer stream beside a direct-connections publisher of "/p", so that a
// peer's play and closeStream find one. The seeds peer_play and peer_close are a 0 byte and the
// AMF0 command ("play", 0, null, "p", -2, -1; "closeStream", 0, null) written with Python's struct.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/TMutex.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"

namespace {
class FuzzHost : public NetStreamHost {
public:
    uint32_t StreamClock() override { return 1000; }
    PlatformCriticalSection* AudioCallbackLock() override { return &audioLock; }
    bool DeliverStatus(NetStream*, const char*, const char*, const char*, const char*, bool, bool*) override {
        return false;
    }
    bool InvokeClientHandler(NetStream*, const std::string& name, const StreamValues& args,
                             StreamValue* result) override {
        if (name.size() % 2 == 0) return false;
        if (!args.empty()) *result = args.back();
        return true;
    }
    bool HasScriptVmObject(NetStream*) override { return true; }
    int32_t ObjectEncoding(NetStream*) override { return encoding; }
    ReplyOutcome DeliverCallReply(NetStream*, double id, bool, const StreamValue&) override {
        return id == 1 ? ReplyOutcome::kNotHandled : ReplyOutcome::kNoPendingCall;
    }
    std::vector<NetStream*> ConnectionStreams() override { return streams; }
    PtrArray<NetStream>* UnconnectedPeerStreams() override { return &waiting; }
    int32_t encoding = 0;
    PlatformCriticalSection audioLock;
    std::vector<NetStream*> streams;
    PtrArray<NetStream> waiting;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzHost host;
    NetStream publisher(&host);
    publisher.directConnections = true;
    publisher.publishName = "/p";
    NetStream stream(&host);
    host.streams = {&publisher, &stream};
    host.waiting.Append(&stream);
    const uint8_t setup = data[0];
    static const uint8_t kTypes[] = {TCMessage::kTypeCommand, TCMessage::kTypeCommandAmf3, TCMessage::kTypeData,
                                     TCMessage::kTypeDataAmf3};
    const uint8_t type = kTypes[setup & 3];
    host.encoding = (setup & 4) ? 3 : 0;
    if (setup & 8) stream.receiveQueue.SetBufferTime(1000);
    stream.receiveQueue.isPlayStream = (setup & 16) != 0;
    if (setup & 32) stream.peerPlayName = "/p";
    stream.receiveQueue.pauseNotifySkip = (setup >> 6) & 1;
    stream.endReported = (setup & 0x80) != 0;
    TCMessage* message = TCMessage::Create(type, 0, 1, data + 1, uint32_t(size - 1));
    if (!message) return 0;
    if (type == TCMessage::kTypeCommand || type == TCMessage::kTypeCommandAmf3) {
        stream.DispatchCommand(message);
        message->Delete();
    } else {
        stream.ProcessDataMessage(message);
        stream.GetMetaData();
        stream.GetXmpData();
    }
    // The streams go before the connection's lists.
    stream.OnPeerCloseStream();
    host.streams.clear();
    host.waiting.Clear();
    return 0;
}
