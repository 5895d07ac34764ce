// A data message that script sends to the subscribers of the stream it publishes.
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/StreamController.h"

namespace {

constexpr int32_t kStreamPublishing = 1;
constexpr int32_t kAmf3Encoding = 3;

}  // namespace

TCMessage* NetStream::PublishDataMessage(const StreamValues& values) {
    const bool amf3 = m_host->ObjectEncoding(this) >= kAmf3Encoding;
    std::vector<uint8_t> bytes;
    if (amf3) bytes.push_back(0);
    for (const auto& value : values) {
        SolAmf0Writer writer(&bytes);
        writer.PutValue(value ? value : SolValue::Of(SolValue::kNull));
    }
    const uint32_t stamp = uint32_t(publishClock.Now(int32_t(GetConnectionTime())));
    return TCMessage::Create(amf3 ? TCMessage::kTypeDataAmf3 : TCMessage::kTypeData, stamp, streamId, bytes.data(),
                             uint32_t(bytes.size()));
}

bool NetStream::SendData(const StreamValues& values) {
    if ((streamKind != kStreamPublishing && !isDirectPeer) || values.empty()) return false;
    bool sent = false;
    if (m_host && !m_host->ConnectedToNull()) {
        if (TCMessage* message = PublishDataMessage(values)) {
            // A publisher to peers sends to each accepted peer, not to the server.
            if (directConnections) {
                DistributeToPeers(message, kCommandChannel);
            } else {
                m_host->PostMessage(this, kCommandChannel, message, false);
            }
            sent = true;
        }
    }
    UpdatePublishTime(false);
    return sent;
}
