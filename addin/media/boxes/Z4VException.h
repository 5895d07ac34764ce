#pragma once

#include <cstdint>
#include <exception>

namespace vlnr::z4v {

// The box library's one failure report: a numeric code.
class Exception : public std::exception {
public:
    explicit Exception(uint32_t code) : m_code(code) {}
    const char* what() const noexcept override { return "z4v error"; }
    uint32_t code() const { return m_code; }

private:
    uint32_t m_code;
};

enum ErrorCode : uint32_t {
    kErrorUnknown = 1,
    kErrorShortRead = 5,
    kErrorMoofWithoutMoov = 6,
    kErrorWrongHandler = 8,
    kErrorCountTooLarge = 9,
    kErrorZeroTimescale = 10,
    kErrorEmptySample = 11,
    kErrorChildRules = 14,
    kErrorNoDescriptionRoom = 15,
    kErrorEditListFull = 16,
    kErrorSampleCapacity = 17,
    kErrorOutOfMemory = 18,
    kErrorStandardException = 19,
    kErrorInvalidArgument = 20,
    kErrorChunkOrder = 23,
    kErrorNoTrackFragmentHeader = 24,
    kErrorNoTrackExtends = 25,
    kErrorBeyondEnd = 27,
    kErrorVersionFlags = 28,
    kErrorRunTooLarge = 29,
    kErrorCompositionOverflow = 30,
    kErrorTableTooLarge = 31,
    kErrorSecondMoov = 36,
    kErrorNotOpen = 48,
    kErrorWarningAborted = 1028,
    kErrorUnsupportedVersion = 1029,
    kErrorTimeBackwards = 1280,
    kErrorTracksClosed = 1281,
    kErrorNoSuchTrack = 1283,
    kErrorSampleGapTooLong = 1288,
    kErrorNoSampleDescription = 1289,
    kErrorSecondHintDescription = 1542,
};

// The largest entry count, name length or table size that a box may declare.
constexpr uint32_t kMaxTableCount = 100000000;

enum WarningCode : uint32_t {
    kWarningStrayBytes = 3073,
    kWarningTruncatedMediaData = 3074,
    kWarningChildOverrunsParent = 3075,
    kWarningSampleEntryCount = 3076,
};

[[noreturn]] void throwBoxError(uint32_t code, const char* file, int line);
[[noreturn]] void throwBoxErrorCode(uint32_t code);

}  // namespace vlnr::z4v
