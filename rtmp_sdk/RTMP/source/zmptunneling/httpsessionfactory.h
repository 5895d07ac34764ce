#pragma once

#include <memory>

#include "zmptunneling/ihttpsession.h"

namespace zmp {

// Server type: a ServerHttpSession; client type: a ClientHttpSession; any other value throws
// kExceptionCode_UnknownSessionType. The session is shared from its creation and fires its
// events through IEventSource.
std::shared_ptr<IHttpSession> createHttpSession(IHttpSession::EHttpSessionType type);

}  // namespace zmp
