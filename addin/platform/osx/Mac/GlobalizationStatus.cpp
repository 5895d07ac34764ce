#include "platform/osx/Mac/GlobalizationStatus.h"

void mergeStatus(int32_t* target, int32_t code) {
    if (target == nullptr || code == kNoError) return;
    if (*target != kNoError && *target >= code) return;
    *target = code;
}

bool isFailure(const int32_t* status) { return status == nullptr || *status > 0; }

const char* statusString(int32_t code) {
    switch (code) {
    case kNoError: return "noError";
    case kUnexpectedToken: return "unexpectedToken";
    case kPatternSyntaxError: return "patternSyntaxError";
    case kParseError: return "parseError";
    case kInvalidAttrValue: return "invalidAttrValue";
    case kIllegalArgumentError: return "illegalArgumentError";
    case kNumberOverflowError: return "numberOverflowError";
    case kInvalidCharFound: return "invalidCharFound";
    case kTruncatedCharFound: return "truncatedCharFound";
    case kIndexOutOfBoundsError: return "indexOutOfBoundsError";
    case kPlatformAPIFailed: return "platformAPIFailed";
    case kUnsupportedError: return "unsupportedError";
    case kBufferOverflowError: return "bufferOverflowError";
    case kMemoryAllocationError: return "memoryAllocationError";
    case kUsingFallbackWarning: return "usingFallbackWarning";
    case kUsingDefaultWarning: return "usingDefaultWarning";
    default: return "errorCodeUnknown";
    }
}
