#include "zmptunneling/httpsessionfactory.h"

#include "zmpcommon/exception.h"
#include "zmptunneling/clienthttpsession.h"
#include "zmptunneling/serverhttpsession.h"

namespace zmp {

std::shared_ptr<IHttpSession> createHttpSession(IHttpSession::EHttpSessionType type) {
  switch (type) {
    case IHttpSession::kHttpSessionType_Server: {
      auto session = std::make_shared<ServerHttpSession>();
      session->Start();
      return session;
    }
    case IHttpSession::kHttpSessionType_Client:
      return std::make_shared<ClientHttpSession>();
  }
  throw Exception(kExceptionCode_UnknownSessionType);
}

}  // namespace zmp
