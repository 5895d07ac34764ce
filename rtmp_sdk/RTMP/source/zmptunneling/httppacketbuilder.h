#pragma once

// The incremental framer of RTMPT HTTP messages: fed the bytes as they arrive, in pieces of
// any size, it hands out one property sheet per complete packet, body included.

#include <memory>
#include <vector>

#include "zmpcommon/bytebuffer.h"
#include "zmpcommon/iinterface.h"
#include "zmpcommon/ipropertysheet.h"
#include "zmptunneling/httpwrapper.h"

namespace zmp {

class IHttpPacketBuilder : public virtual IInterface {
 public:
  // Consumes `data`; a packet that is not valid RTMPT HTTP throws
  // kExceptionCode_InvalidHttpMessage and leaves the builder at the start of a new packet.
  virtual void Construct(std::shared_ptr<IByteBuffer> data, EHttpPacketType type) = 0;
  virtual bool IsPacketAvailable() const = 0;
  // The oldest completed packet, removed from the list; empty when there is none.
  virtual std::shared_ptr<IPropertySheet> GetHttpPacket() = 0;
};

std::shared_ptr<IHttpPacketBuilder> createHttpPacketBuilder();

class HttpPacketBuilder : public IHttpPacketBuilder,
                          public std::enable_shared_from_this<HttpPacketBuilder> {
 public:
  void Construct(std::shared_ptr<IByteBuffer> data, EHttpPacketType type) override;
  bool IsPacketAvailable() const override { return !m_Completed.empty(); }
  std::shared_ptr<IPropertySheet> GetHttpPacket() override;

  // Back to the start of a packet; the completed packets stay.
  void Reset();

 private:
  enum State { kStartLine = 0, kHeaders = 1, kBody = 2 };

  // Joins the held tail of earlier input and `data` into one buffer.
  std::shared_ptr<IByteBuffer> JoinPending(std::shared_ptr<IByteBuffer> data);
  void KeepTail(const std::shared_ptr<IByteBuffer>& data, unsigned pos);
  void StartBody();
  void CompletePacket();

  int m_State = kStartLine;
  std::shared_ptr<IByteBuffer> m_Pending;
  unsigned m_Received = 0;
  std::shared_ptr<IPropertySheet> m_Current;
  std::vector<std::shared_ptr<IPropertySheet>> m_Completed;
};

}  // namespace zmp
