#include "zmpcommon/exception.h"

#include <cstdio>

namespace zmp {

Exception::Exception(std::uint32_t code) noexcept : m_code(code) {
  std::snprintf(m_what, sizeof(m_what), "RTMP library exception, code %u", code);
}

}  // namespace zmp
