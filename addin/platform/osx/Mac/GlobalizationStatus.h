#pragma once
// Status codes of the globalization services and the caller-buffer convention every text result
// follows. Codes above 0 are failures, 0 success, below 0 warnings that still count as success.

#include <cstddef>
#include <cstdint>

enum GlobalizationStatus : int32_t {
    kNoError = 0,
    kUnexpectedToken = 2,
    kPatternSyntaxError = 3,
    kParseError = 4,
    kInvalidAttrValue = 5,
    kIllegalArgumentError = 6,
    kNumberOverflowError = 7,
    kInvalidCharFound = 8,
    kTruncatedCharFound = 9,
    kIndexOutOfBoundsError = 10,
    kPlatformAPIFailed = 11,
    kUnsupportedError = 12,
    kBufferOverflowError = 13,
    kMemoryAllocationError = 14,
    kUsingFallbackWarning = -127,
    kUsingDefaultWarning = -126,
};

// Among non-zero codes the numerically largest wins: failures beat warnings, and the default
// warning beats the fallback warning.
void mergeStatus(int32_t* target, int32_t code);
bool isFailure(const int32_t* status);
const char* statusString(int32_t code);

// Where an operation writes its status when the caller passes none.
inline int32_t* statusOrScratch(int32_t* status) {
    thread_local int32_t scratch;
    return status != nullptr ? status : &scratch;
}

// Buffer convention: the result is the text length plus one. Capacity 0 asks for the size only;
// a capacity not larger than the length is bufferOverflowError (result 0); a missing buffer with
// a non-zero capacity is illegalArgumentError; a negative capacity is numberOverflowError.
// beginTextResult stores 0 into the status and an empty text into a given buffer; it answers
// false (status set) when the buffer arguments are unusable.
template <typename Char>
bool beginTextResult(Char* buffer, int32_t capacity, int32_t* status) {
    *status = kNoError;
    if (capacity < 0) {
        *status = kNumberOverflowError;
        return false;
    }
    if (capacity > 0 && buffer == nullptr) {
        *status = kIllegalArgumentError;
        return false;
    }
    if (capacity > 0) buffer[0] = 0;
    return true;
}

// Copies length units of text and a NUL under the convention; leaves a warning already in the
// status in place.
template <typename Char>
int32_t putTextResult(const Char* text, size_t length, Char* buffer, int32_t capacity, int32_t* status) {
    if (length >= static_cast<size_t>(INT32_MAX)) {
        mergeStatus(status, kNumberOverflowError);
        return 0;
    }
    const int32_t needed = static_cast<int32_t>(length) + 1;
    if (capacity == 0) return needed;
    if (capacity < needed) {
        *status = kBufferOverflowError;
        return 0;
    }
    for (size_t i = 0; i < length; ++i) buffer[i] = text[i];
    buffer[length] = 0;
    return needed;
}
