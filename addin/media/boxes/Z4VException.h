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
    kErrorShortRead = 5,
    kErrorMoofWithoutMoov = 6,
    kErrorChildRules = 14,
    kErrorBeyondEnd = 27,
    kErrorVersionFlags = 28,
    kErrorSecondMoov = 36,
    kErrorWarningAborted = 1028,
};

enum WarningCode : uint32_t {
    kWarningStrayBytes = 3073,
    kWarningTruncatedMediaData = 3074,
    kWarningChildOverrunsParent = 3075,
    kWarningSampleEntryCount = 3076,
};

[[noreturn]] void throwBoxError(uint32_t code, const char* file, int line);
[[noreturn]] void throwBoxErrorCode(uint32_t code);

}  // namespace vlnr::z4v
