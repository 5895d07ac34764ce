#pragma once

#include <string_view>

#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
kernel::UTF8String md5Hex(std::string_view bytes);

}  // namespace mediasdk
