#pragma once

#include <cstdint>
#include <exception>

// The RTMP library's exception: one 32-bit error code. Code 0 is an access past the end of a
// byte buffer; the other codes belong to the components that throw them.
class Exception : public std::exception {
 public:
  explicit Exception(std::uint32_t code) noexcept;

  std::uint32_t code() const noexcept { return m_code; }
  const char* what() const noexcept override { return m_what; }

 private:
  std::uint32_t m_code;
  char m_what[48];
};
