#pragma once

#include "mediasdk/sdk/Metadata.h"

namespace mediasdk {

// The SDK root's factories that the ad layer calls.
namespace KSDK {

// A new empty dictionary with one reference for the caller.
int32_t createMetadata(Metadata** out);

}  // namespace KSDK

}  // namespace mediasdk
