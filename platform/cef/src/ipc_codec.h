// The frames that travel between the browser process and a renderer over their socket, and
// their byte form. A frame on the wire is a 32-bit little-endian payload length followed by the
// payload. Decoding checks every length against the bytes present and limits nesting, so any
// byte string gives either a frame or an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "include/cef_process_message.h"

namespace cef_internal {

inline constexpr std::size_t kMaxFramePayload = 16 * 1024 * 1024;
inline constexpr int kMaxListDepth = 32;

enum class FrameKind : uint8_t {
  kProcessMessage = 1,  // either direction
  kBrowserCreated = 2,  // browser to renderer: text unused
  // browser to renderer: text = the document's URL; arguments = [title, [script...]], each
  // script [code, URL, start line, load error text (empty when it loaded)]
  kDocumentLoaded = 3,
  kBrowserClosed = 4,   // browser to renderer
  kExecuteScript = 5,   // browser to renderer: text = code; arguments = [script URL, start line]
  kConsoleMessage = 6,  // renderer to browser: text = message; arguments = [level, source, line]
};
inline constexpr uint8_t kLastFrameKind = 6;

// Whether frames of the kind carry an argument list.
bool CarriesArguments(FrameKind kind);

struct IpcFrame {
  FrameKind kind = FrameKind::kProcessMessage;
  int32_t browser_id = 0;
  std::u16string text;                    // the message name, the URL, the code or the console text
  CefRefPtr<CefListValue> arguments;      // the kinds that CarriesArguments names
};

std::vector<uint8_t> EncodeFrame(const IpcFrame& frame);  // with the length prefix

struct DecodeResult {
  std::optional<IpcFrame> frame;
  std::string error;  // set when frame is empty
};

// Decodes one payload (without the length prefix); all of it must be used.
DecodeResult DecodePayload(std::span<const uint8_t> payload);

CefRefPtr<CefProcessMessage> MessageFromFrame(const IpcFrame& frame);
// A message that takes the list as its own (values.cc).
CefRefPtr<CefProcessMessage> MakeProcessMessage(CefString name, CefRefPtr<CefListValue> arguments);
IpcFrame FrameFromMessage(int32_t browser_id, CefRefPtr<CefProcessMessage> message);

// Cuts a byte stream into payloads. After an error (a length above the limit) it accepts nothing.
class FrameSplitter {
 public:
  void Append(std::span<const uint8_t> bytes);
  // The next complete payload, if any.
  std::optional<std::vector<uint8_t>> Next();
  bool failed() const { return failed_; }

 private:
  std::vector<uint8_t> buffer_;
  std::size_t start_ = 0;
  bool failed_ = false;
};

}  // namespace cef_internal
