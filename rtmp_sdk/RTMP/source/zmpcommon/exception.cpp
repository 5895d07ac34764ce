#include "zmpcommon/exception.h"

#include <cstdio>

Exception::Exception(std::uint32_t code) noexcept : m_code(code) {
  std::snprintf(m_what, sizeof(m_what), "RTMP library exception, code %u", code);
}
