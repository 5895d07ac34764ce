// The argument list of a process message as its receiver reads it: checked once against the
// argument types its table row declares, then read by position, an absent argument reading as
// false, 0 or empty.
#pragma once

#include "include/cef_browser.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"

#include <array>
#include <cstdint>
#include <optional>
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

// A table is an X-macro of rows X(name, handler, argument kinds...); these make its enum of
// names and its rows.
#define QUENTH_MESSAGE_ID(name, handler, ...) name,
#define QUENTH_MESSAGE_ROW(name, handler, ...) {#name, kMessageArgs<__VA_ARGS__>},

// The row of `name`; nullptr for a name outside `rows`.
const TMessageSpec* findMessage(std::span<const TMessageSpec> rows, std::string_view name);
// An empty message of the row, to be filled and sent.
CefRefPtr<CefProcessMessage> makeMessage(const TMessageSpec& row);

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

// Hands `message` to `owner`'s handler of its row, `handlers` being in the order of `rows`: none
// for a name outside the table; taken (true) after `refuse` has had the log line when the
// arguments do not fit; else the handler's answer.
template <class Owner, class Handlers, class Refuse>
std::optional<bool> dispatchMessage(Owner& owner, std::span<const TMessageSpec> rows, const Handlers& handlers,
                                    CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message,
                                    Refuse&& refuse) {
  const TMessageSpec* row = message ? findMessage(rows, message->GetName().ToString()) : nullptr;
  if (row == nullptr) return std::nullopt;
  const CMessageArguments args(message->GetArgumentList());
  if (const std::string why = args.mismatch(row->args); !why.empty()) {
    refuse(refusedMessageLine(row->name, why));
    return true;
  }
  return (owner.*handlers[static_cast<size_t>(row - rows.data())])(browser, args);
}
