#include "core/rtmfp_interface/TeleStreamFlows.h"

#include "rtmfp/Certificate.h"
#include "rtmfp/FlowSyncBarrier.h"
#include "rtmfp/RecvFlow.h"

PeerSpec::~PeerSpec() { RtmfpObject::releaseIfAny(epd); }

void PeerSpec::set(const std::string& text) {
    farText = text;
    farPeer = !isGroupspec();
}

bool PeerSpec::isGroupspec() const {
    return farText.size() >= 2 && (farText[0] == 'G' || farText[0] == 'g') && farText[1] == ':';
}

std::string PeerSpec::text() const {
    if (!farText.empty() || epd == nullptr) return farText;
    const char* hex = epd->peerIdHex();
    return hex != nullptr ? std::string(hex) : std::string();
}

void PeerSpec::setEpd(EndpointDiscriminator* given) {
    RtmfpObject::retainIfAny(given);
    RtmfpObject::releaseIfAny(epd);
    epd = given;
}

TeleStreamFlows::TeleStreamFlows() {
    for (MessageStream& stream : streams) stream.owner = this;
}

TeleStreamFlows::~TeleStreamFlows() { RtmfpObject::releaseIfAny(barrier); }

int32_t TeleStreamFlows::sendFlowCount() const {
    int32_t count = 0;
    for (const MessageStream& stream : streams) count += stream.sendFlow != nullptr ? 1 : 0;
    return count;
}

bool TeleStreamFlows::hasSendFlow() const { return sendFlowCount() > 0; }
