#include "core/video/NetStream.h"

#include "core/video/MediaSample.h"
#include "core/video/NetStreamHost.h"

NetStream::NetStream(NetStreamHost* host) : receiveQueue(host), sendQueue(host), m_host(host) {
    receiveQueue.owner = this;
    directQueue.owner = this;
}

NetStream::~NetStream() {
    StopFeeder();
    receiveQueue.Clear(false, false);
    receiveQueue.owner = nullptr;
    directQueue.Clear();
    directQueue.owner = nullptr;
    sendQueue.Clear();
    while (MediaSample* sample = pendingSamples.PopLast()) sample->Release();
    if (videoConfig) videoConfig->Release();
    if (audioConfig) audioConfig->Release();
    DeleteMessage(pendingDataMessage);
    if (decoder) decoder->Release();
}

uint32_t NetStream::Now() const { return m_host ? m_host->StreamClock() : 0; }

int32_t NetStream::MovieVersion() const { return m_host ? m_host->MovieVersion() : 0; }

void NetStream::SendStatus(const char* code, const char* level, const char* description) {
    if (m_host) m_host->DeliverStatus(this, code, level, description);
}

void NetStream::StoreVideoConfig(TCMessage* message) {
    if (videoConfig) videoConfig->Release();
    videoConfig = nullptr;
    if (!message) return;
    message->next = message->prev = nullptr;
    videoConfig = new MediaSample(kSampleVideo, message);
    videoConfig->frameKind = kFrameConfig;
    videoConfig->headerSize = 5;
}

uint32_t NetStream::PlayPosition() const { return timeFrozen ? frozenTime : uint32_t(int64_t(time * 1000)); }

bool NetStream::CanSeekInBuffer() const {
    return fileStream == nullptr && receiveQueue.bufferTime != 0 && hasConnection && connectionSeeksInBuffer &&
           inBufferSeek;
}
