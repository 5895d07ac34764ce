#pragma once

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKValueList.h"

namespace mediasdk::kernel {

// Standard Base64 (the RFC 4648 alphabet) into a new counted byte array with one reference for
// the caller. Decoding ends at the first "=" or other character outside the alphabet (white space
// included); a partial last group of k characters gives k - 1 bytes, a single one nothing. 0; 7
// with no array when the decoded bytes would pass the byte array's limit of 131072, which is
// refused whole rather than handed out cut short.
int32_t decodeBase64(const UTF8String& text, KSDKByteArray** out);

}  // namespace mediasdk::kernel
