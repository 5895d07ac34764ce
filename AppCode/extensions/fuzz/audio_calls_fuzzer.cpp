// The page's calls of the microphone, audio player and offline recorder extensions with
// arguments of any kind and number: a wrong call is refused without reading past the list and
// without an exception. No device system is installed, so nothing reaches a real device, and
// the recorder's "start" is left out so that no file is written.
// Input: a handler byte, then calls of (function byte, argument count byte, arguments), each
// argument a kind byte and its payload.
#include "extensions/AudioPlayerJsExtHandler.h"
#include "extensions/MicrophoneMgrJsExtHandler.h"
#include "extensions/OfflineRecorderJsExtHandler.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
constexpr size_t kMaxArguments = 6;
constexpr size_t kMaxMembers = 3;
constexpr size_t kMaxText = 32;

struct TInput {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t next() { return at < size ? data[at++] : 0; }
  bool more() const { return at < size; }
};

// Microphone descriptors, settings objects and plain values, from the input's bytes.
CefRefPtr<CefV8Value> argument(TInput& in, bool nested) {
  const uint8_t kind = in.next();
  switch (kind % 8) {
    case 0: return CefV8Value::CreateUndefined();
    case 1: return CefV8Value::CreateBool((kind & 0x80) != 0);
    case 2: return CefV8Value::CreateInt(static_cast<int8_t>(in.next()));
    case 3: return CefV8Value::CreateDouble(static_cast<int8_t>(in.next()) / 4.0);
    case 4: {
      std::string text(in.next() % (kMaxText + 1), '\\');
      for (char& c : text) c = static_cast<char>(in.next());
      return CefV8Value::CreateString(text);
    }
    case 5: {
      auto object = CefV8Value::CreateObject(nullptr, nullptr);
      static const char* const kKeys[] = {"micIdx", "micName", "selectedResolution", "selectedFPS", "finalPath"};
      for (size_t members = nested ? 0 : in.next() % (kMaxMembers + 1); members > 0; --members) {
        object->SetValue(kKeys[in.next() % std::size(kKeys)], argument(in, true), V8_PROPERTY_ATTRIBUTE_NONE);
      }
      return object;
    }
    case 6: return CefV8Value::CreateNull();
    default: return nullptr;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<CefRefPtr<CJsExtHandler>> handlers = {
      CMicrophoneMgrJsExtHandler::createMicrophoneMgrJsExtHandler(nullptr),
      CAudioPlayerJsExtHandler::createAudioPlayerJsExtHandler(nullptr),
      COfflineRecorderJsExtHandler::createOfflineRecorderJsExtHandler(nullptr)};
  TInput in{data, size};
  const CefRefPtr<CJsExtHandler>& handler = handlers[in.next() % handlers.size()];
  std::vector<std::string> names = handler->functionNames();
  std::erase(names, "start");
  while (in.more()) {
    const std::string& name = names[in.next() % names.size()];
    CefV8ValueList arguments;
    for (size_t count = in.next() % (kMaxArguments + 1); count > 0; --count) arguments.push_back(argument(in, false));
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    handler->Execute(name, nullptr, arguments, retval, exception);
    if (!exception.empty()) std::abort();
  }
  return 0;
}
