#pragma once

#include <memory>

#include "zmpcommon/bytebuffer.h"

namespace zmp {

namespace NsCommon::NsOpenSsl {

inline constexpr unsigned kSHA256DigestLen = 32;

// HMAC-SHA256 of the first `length` bytes of `data`, keyed with all bytes of `key`; the 32-byte
// result goes into `digest` from offset 0. `digest` must hold at least 32 bytes. When the MAC
// cannot be set up, `digest` is left unchanged. `length` past the end of `data` throws
// kExceptionCode_OutOfRange.
void CalcHMACSHA256(std::shared_ptr<IByteBuffer> data, unsigned length,
                    std::shared_ptr<IByteBuffer> key, std::shared_ptr<IByteBuffer> digest);

}  // namespace NsCommon::NsOpenSsl

}  // namespace zmp
