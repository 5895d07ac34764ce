#include "mediasdk/streaming/MeterTransferObserver.h"

#include "mediasdk/engine/bitrate/BandwidthMeter.h"

namespace mediasdk {

namespace {
DownloadRecord* recordOf(int64_t token) { return reinterpret_cast<DownloadRecord*>(static_cast<intptr_t>(token)); }
}  // namespace

int64_t MeterTransferObserver::begin() {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(m_meter->startDownload()));
}

void MeterTransferObserver::bytes(int64_t token, uint32_t n) { m_meter->addBytes(recordOf(token), n); }

void MeterTransferObserver::succeeded(int64_t token) { m_meter->finishDownload(recordOf(token)); }

void MeterTransferObserver::failed(int64_t token) { m_meter->failDownload(recordOf(token)); }

}  // namespace mediasdk
