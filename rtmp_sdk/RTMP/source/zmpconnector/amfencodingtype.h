#pragma once

#include <cstdint>

namespace zmp {

// Object encoding of a connection. It only changes the "objectEncoding" key of the connect
// command: every command this library builds is AMF0.
enum EAmfEncodingType : std::int32_t {
  kAmfEncodingType_Amf0 = 0,
  kAmfEncodingType_Amf3 = 1,
};

}  // namespace zmp
