#include "zmpconnector/rtmptxadaptor.h"

#include "zmpcommon/logger.h"

namespace zmp {

void RtmpTxAdaptor::PushBytes(std::shared_ptr<IByteBuffer> bytes) {
  if (IBytesSink* sink = m_BytesSink.load()) {
    sink->PushBytes(std::move(bytes));
    return;
  }
  ZMP_LOG(NsCommon::kLogLevel_Error, "[RTMP TxAdaptor]: Bytes sink is not alive");
}

std::shared_ptr<IByteBuffer> RtmpTxAdaptor::FetchBytes() {
  if (IBytesPump* pump = m_BytesPump.load()) return pump->FetchBytes();
  ZMP_LOG(NsCommon::kLogLevel_Error, "[RTMP TxAdaptor]: Bytes pump is not alive");
  return nullptr;
}

}  // namespace zmp
