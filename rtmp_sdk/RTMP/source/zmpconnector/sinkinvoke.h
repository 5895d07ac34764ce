#pragma once

// Every call into an application sink goes through invokeSink: a sink must not take the
// library's threads down. An operation the sink did not implement (the default bodies throw
// kExceptionCode_SinkNotImplemented) or any other exception that escapes it is logged and
// dropped.

#include <exception>

#include "zmpcommon/exception.h"
#include "zmpcommon/logger.h"

namespace zmp {

namespace NsZmpConnector {

template <typename F>
void invokeSink(const char* component, const char* operation, F&& callback) noexcept {
  try {
    callback();
  } catch (const Exception& error) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "%s: Sink did not handle %s, exception %d", component, operation, static_cast<int>(error.code()));
  } catch (const std::exception& error) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "%s: Sink callback %s failed: %s", component, operation, error.what());
  } catch (...) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "%s: Sink callback %s failed", component, operation);
  }
}

}  // namespace NsZmpConnector

}  // namespace zmp
