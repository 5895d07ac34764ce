#include "zmptunneling/httppacketbuilder.h"

#include <algorithm>

#include "zmpcommon/exception.h"
#include "zmpcommon/logger.h"
#include "zmpcommon/platform.h"
#include "zmpcommon/propertysheet.h"

namespace zmp {

std::shared_ptr<IHttpPacketBuilder> createHttpPacketBuilder() {
  return std::make_shared<HttpPacketBuilder>();
}

std::shared_ptr<IPropertySheet> HttpPacketBuilder::GetHttpPacket() {
  if (m_Completed.empty()) return {};
  auto packet = std::move(m_Completed.front());
  m_Completed.erase(m_Completed.begin());
  return packet;
}

void HttpPacketBuilder::Reset() {
  m_State = kStartLine;
  m_Current.reset();
  m_Pending.reset();
  m_Received = 0;
}

std::shared_ptr<IByteBuffer> HttpPacketBuilder::JoinPending(std::shared_ptr<IByteBuffer> data) {
  if (!m_Pending) return data;
  auto joined = std::move(m_Pending);
  joined->Append(data->IsRawByteBuffer() ? data : data->clone());
  return joined;
}

void HttpPacketBuilder::KeepTail(const std::shared_ptr<IByteBuffer>& data, unsigned pos) {
  m_Pending = data->CreateView(pos, IByteBuffer::kToEnd)->clone();
}

void HttpPacketBuilder::StartBody() {
  if (!hasPropertyValue(m_Current, EPropertyId::kPropertyId_ContentLength)) {
    // Without a length the body cannot be framed; chunked coding is not part of RTMPT.
    ZMP_LOG(NsCommon::kLogLevel_Error, "[HTTP Wrapper]: Http message without Content-Length received.");
    Reset();
    throw Exception(kExceptionCode_InvalidHttpMessage);
  }
  m_State = kBody;
  if (getPropertyValue<unsigned>(m_Current, EPropertyId::kPropertyId_ContentLength) == 0) {
    CompletePacket();
  }
}

void HttpPacketBuilder::CompletePacket() {
  setPropertyValue(m_Current, EPropertyId::kPropertyId_Data,
                   m_Pending ? std::move(m_Pending) : IByteBuffer::Create());
  m_Completed.push_back(std::move(m_Current));
  Reset();
}

void HttpPacketBuilder::Construct(std::shared_ptr<IByteBuffer> data, EHttpPacketType type) {
  if (!data || data->Size() == 0) return;
  using namespace NsZmpTunneling::NsHttp;
  try {
    unsigned pos = 0;
    while (pos < data->Size()) {
      if (m_State == kStartLine || m_State == kHeaders) {
        if (m_State == kStartLine && !m_Current) {
          m_Current = createPropertySheet();
          setPropertyValue(m_Current, EPropertyId::kPropertyId_ReceiveTime, Platform::GetTime());
        }
        if (m_Pending) {
          // The held tail plus the unread rest of this input form one buffer.
          data = JoinPending(pos == 0 ? data : data->CreateView(pos, IByteBuffer::kToEnd));
          pos = 0;
        }
        const auto rest = pos == 0 ? data : data->CreateView(pos, IByteBuffer::kToEnd);
        const unsigned used = m_State == kStartLine
                                  ? (type == kHttpPacketType_Response ? ProcessStatusLine(rest, m_Current)
                                                                      : ProcessRequestLine(rest, m_Current))
                                  : ProcessHeaders(rest, m_Current);
        if (used == 0) {
          KeepTail(data, pos);
          pos = data->Size();
          continue;
        }
        pos += used;
        if (m_State == kStartLine) {
          m_State = kHeaders;
        } else if (getPropertyValue<bool>(m_Current, EPropertyId::kPropertyId_HeadersComplete)) {
          StartBody();
        }
        continue;
      }

      const unsigned length = getPropertyValue<unsigned>(m_Current, EPropertyId::kPropertyId_ContentLength);
      const unsigned n = std::min(length - m_Received, data->Size() - pos);
      auto piece = data->CreateView(pos, n)->clone();
      if (m_Pending) {
        m_Pending->Append(piece);
      } else {
        m_Pending = std::move(piece);
      }
      pos += n;
      m_Received += n;
      if (m_Received == length) CompletePacket();
    }
  } catch (const Exception&) {
    Reset();
    throw;
  }
}

}  // namespace zmp
