#pragma once

#include "zmpcore/rtmpidentifier.h"

namespace zmp {

class RtmpsIdentifier : public SchemeIdentifier, public std::enable_shared_from_this<RtmpsIdentifier> {
 public:
  RtmpsIdentifier() : SchemeIdentifier(kRtmpsScheme) {}
  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }
  bool SupportsReconnection() const override { return true; }
  // Nothing asks a TLS identifier to recognise raw connection data.
  bool IdentifyNewConnectionData(std::shared_ptr<IByteBuffer>) const override { return false; }
};

}  // namespace zmp
