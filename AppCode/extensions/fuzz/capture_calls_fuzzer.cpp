// Native calls of the camera and screen-camera extensions with arguments of every kind and count,
// as a page could make them, and the page's comma-separated application names: the handlers must
// refuse what does not fit without reading past their arguments or raising an exception.
// Input: a target byte (0 camera, 1 screen camera, 2 names), then for a handler calls of
// (function byte, argument count byte, arguments), each argument a kind byte and its payload; for
// the names the rest of the input as text.
#include "FuzzHandlerCalls.h"
#include "extensions/CameraMgrJsExtHandler.h"
#include "extensions/MacScreenCameraManagerJsExtHandler.h"

#include "avcapture/testing/ScriptedCaptureDevices.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
constexpr size_t kMaxArguments = 8;
constexpr size_t kMaxDepth = 2;
constexpr size_t kMaxText = 32;
enum TTarget : uint8_t { kCamera = 0, kScreenCamera = 1, kNames = 2, kTargets = 3 };

using Reader = FuzzReader;

CefRefPtr<CefV8Value> value(Reader& in, size_t depth) {
  switch (in.byte() % 9) {
    case 0: return CefV8Value::CreateUndefined();
    case 1: return CefV8Value::CreateBool(in.byte() & 1);
    case 2: return CefV8Value::CreateInt(in.int32() % 5);  // small: camera indexes and sizes
    case 3: return CefV8Value::CreateInt(in.int32());
    case 4: return CefV8Value::CreateDouble(static_cast<double>(in.int32()) / 9.0);
    case 5: return CefV8Value::CreateString(in.text(kMaxText));
    case 6: {
      // The cameras' first argument, perhaps with members of the wrong kind.
      auto object = CefV8Value::CreateObject(nullptr, nullptr);
      const char* keys[] = {"camIdx", "camId", "camName", "bWebrtc"};
      size_t members = depth < kMaxDepth ? in.byte() % 5 : 0;
      while (members-- > 0) object->SetValue(keys[in.byte() % 4], value(in, depth + 1), V8_PROPERTY_ATTRIBUTE_NONE);
      return object;
    }
    case 7: {
      size_t length = depth < kMaxDepth ? in.byte() % 3 : 0;
      auto array = CefV8Value::CreateArray(static_cast<int>(length));
      for (size_t i = 0; i < length; ++i) array->SetValue(static_cast<int>(i), value(in, depth + 1));
      return array;
    }
    default: return nullptr;  // a hole in the argument list
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Cameras the fuzzer opens are scripted: no device, no capture thread.
  avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CScriptedCaptureDevices>(
      std::vector<avcapture::TCaptureDeviceInfo>{{"scripted:1", "Scripted Camera"}}));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const auto target = static_cast<TTarget>(in.byte() % kTargets);
  if (target == kNames) {
    std::vector<std::wstring> names;
    stringToVector(in.rest(), names);
    if (names.empty()) std::abort();  // an empty text still gives one entry
    return 0;
  }
  CefRefPtr<CJsExtHandler> handler;
  if (target == kCamera) {
    handler = new CCameraMgrJsExtHandler(nullptr);
  } else {
    handler = CScreenCameraManagerJsExtHandler::createScreenCameraManagerJsExtHandler(nullptr);
  }
  callHandlerFunctions(in, handler.get(), kMaxArguments, value);
  return 0;
}
