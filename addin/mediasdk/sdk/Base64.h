#pragma once

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/SdkValueArray.h"

namespace mediasdk {

// Base64 (RFC 4648 alphabet) into a new read-only byte view with one reference for the caller.
// Decoding stops at the first "=" or other character outside the alphabet; a partial last group
// of n characters gives n - 1 bytes. 0, or 7 (nothing made) for the null string.
int32_t decodeBase64(const kernel::UTF8String& text, SdkByteView** out);

}  // namespace mediasdk
