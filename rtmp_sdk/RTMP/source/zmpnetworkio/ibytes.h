#pragma once

#include <memory>

#include "zmpcommon/iinterface.h"

namespace zmp {

class IByteBuffer;

// Receives the bytes that arrived from the layer below.
class IBytesSink : public virtual IInterface {
 public:
  virtual void PushBytes(std::shared_ptr<IByteBuffer> bytes) = 0;
};

// Hands out the next buffer to send; an empty pointer when nothing is waiting.
class IBytesPump : public virtual IInterface {
 public:
  virtual std::shared_ptr<IByteBuffer> FetchBytes() = 0;
};

}  // namespace zmp
