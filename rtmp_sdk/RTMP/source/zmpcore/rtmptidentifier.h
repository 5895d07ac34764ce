#pragma once

#include "zmpcore/rtmpidentifier.h"

namespace zmp {

class RtmptIdentifier : public SchemeIdentifier, public std::enable_shared_from_this<RtmptIdentifier> {
 public:
  RtmptIdentifier() : SchemeIdentifier(kRtmptScheme) {}
  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }
  bool SupportsReconnection() const override { return true; }
  // Nothing asks a tunnel identifier to recognise raw connection data.
  bool IdentifyNewConnectionData(std::shared_ptr<IByteBuffer>) const override { return false; }
};

}  // namespace zmp
