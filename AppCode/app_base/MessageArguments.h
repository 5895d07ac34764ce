// The argument list of a process message as its receiver reads it: checked once against the
// argument types its table row declares, then read by position, an absent argument reading as
// false, 0 or empty.
#pragma once

#include "include/cef_values.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// What a message's argument may be. The optional kinds may be left out (or null) by a sender;
// the others must be there. An argument past the declared ones is never taken.
enum TMessageArgKind : uint8_t {
  kArgBool,
  kArgInt,
  kArgString,
  kArgList,
  kArgBinary,
  kArgOptionalBool,
  kArgOptionalInt,
  kArgOptionalString,
  kArgOptionalList,
  kArgOptionalBinary,
};

template <TMessageArgKind... Kinds>
inline constexpr std::array<TMessageArgKind, sizeof...(Kinds)> kMessageArgs{Kinds...};

// One row of a message table: the name as sent and its arguments in order.
struct TMessageSpec {
  std::string_view name;
  std::span<const TMessageArgKind> args;
};

class CMessageArguments {
 public:
  explicit CMessageArguments(CefRefPtr<CefListValue> list);

  // Empty when the list fits the row; otherwise why not, in a few words (no argument's value).
  std::string mismatch(std::span<const TMessageArgKind> kinds) const;

  size_t size() const { return size_; }
  // Whether argument `index` is there and not null.
  bool has(size_t index) const;
  bool boolean(size_t index) const;
  int integer(size_t index) const;
  std::string string(size_t index) const;
  std::wstring wstring(size_t index) const;
  CefRefPtr<CefListValue> list(size_t index) const;
  CefRefPtr<CefBinaryValue> binary(size_t index) const;

 private:
  CefValueType type(size_t index) const;

  CefRefPtr<CefListValue> list_;
  size_t size_ = 0;
};

// The log line of a message refused for its arguments.
std::string refusedMessageLine(std::string_view name, std::string_view why);
