// A renderer's message arguments against a row of the browser messages' table: the check and
// every read of the arguments, whatever the list holds.
#include "app_base/BrowserMessages.h"
#include "app_base/MessageArguments.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
// Takes bytes from the front of the input.
struct TReader {
  const uint8_t* data;
  size_t size;
  bool empty() const { return size == 0; }
  uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::string text() {
    size_t length = byte();
    if (length > size) length = size;
    std::string out(reinterpret_cast<const char*>(data), length);
    data += length;
    size -= length;
    return out;
  }
};

// One entry per step; a list entry nests the next entries, a few levels at most.
void fill(TReader& in, CefRefPtr<CefListValue> list, int depth) {
  for (size_t index = 0; !in.empty() && index < 16; ++index) {
    const uint8_t tag = in.byte();
    switch (tag % 9) {
      case 0: list->SetNull(index); break;
      case 1: list->SetBool(index, (in.byte() & 1) != 0); break;
      case 2:
        list->SetInt(index, static_cast<int32_t>(static_cast<uint32_t>(in.byte()) * 16777619u - in.byte()));
        break;
      case 3: list->SetDouble(index, in.byte() / 3.0); break;
      case 4: list->SetString(index, in.text()); break;
      case 5: {
        const std::string bytes = in.text();
        list->SetBinary(index, CefBinaryValue::Create(bytes.data(), bytes.size()));
        break;
      }
      case 6:
        if (depth < 4) {
          auto inner = CefListValue::Create();
          fill(in, inner, depth + 1);
          list->SetList(index, inner);
        }
        break;
      case 7: return;  // ends this list
      default: break;  // leaves a hole
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReader in{data, size};
  const TMessageSpec& row = kBrowserMessages[in.byte() % kBrowserMessageCount];
  auto list = CefListValue::Create();
  fill(in, list, 0);
  const CMessageArguments args(list);
  const std::string why = args.mismatch(row.args);
  for (size_t i = 0; i < args.size() + 2; ++i) {
    (void)args.has(i);
    (void)args.boolean(i);
    (void)args.integer(i);
    (void)args.string(i);
    (void)args.wstring(i);
    (void)args.list(i);
    (void)args.binary(i);
  }
  if (why.empty() && args.size() > row.args.size()) __builtin_trap();  // a refused length taken
  (void)refusedMessageLine(row.name, why);
  return 0;
}
