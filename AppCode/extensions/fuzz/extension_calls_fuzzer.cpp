// Native calls of the page's extensions with arguments of every kind and count, as a page could
// make them: each handler must refuse what does not fit without reading past its arguments.
// Input: a handler byte, then calls of (function byte, argument count byte, arguments), each
// argument a kind byte and its payload.
#include "FuzzHandlerCalls.h"
#include "extensions/LoginPageJsExtHandler.h"
#include "extensions/MacGatewayMgrJsExtHandler.h"
#include "extensions/MacMeetingPageJsExtHandler.h"
#include "extensions/PalettePanelJsExtHandler.h"
#include "extensions/ToastManagerJsExtHandler.h"
#include "extensions/WindowJsExtHandler.h"

#include "mac/NSURLCredentialStorage.h"
#include "mac/NSUserDefaults.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
constexpr size_t kMaxArguments = 12;
constexpr size_t kMaxDepth = 3;
constexpr size_t kMaxText = 64;

using Reader = FuzzReader;

CefRefPtr<CefV8Value> value(Reader& in, size_t depth) {
  switch (in.byte() % 10) {
    case 0: return CefV8Value::CreateUndefined();
    case 1: return CefV8Value::CreateNull();
    case 2: return CefV8Value::CreateBool(in.byte() & 1);
    case 3: return CefV8Value::CreateInt(in.int32());
    case 4: return CefV8Value::CreateUInt(static_cast<uint32_t>(in.int32()));
    case 5: return CefV8Value::CreateDouble(static_cast<double>(in.int32()) / 7.0);
    case 6: return CefV8Value::CreateString(in.text(kMaxText));
    case 7: {
      auto object = CefV8Value::CreateObject(nullptr, nullptr);
      size_t members = depth < kMaxDepth ? in.byte() % 4 : 0;
      while (members-- > 0) object->SetValue(in.text(kMaxText), value(in, depth + 1), V8_PROPERTY_ATTRIBUTE_NONE);
      return object;
    }
    case 8: {
      size_t length = depth < kMaxDepth ? in.byte() % 4 : 0;
      auto array = CefV8Value::CreateArray(static_cast<int>(length));
      for (size_t i = 0; i < length; ++i) array->SetValue(static_cast<int>(i), value(in, depth + 1));
      return array;
    }
    default: return nullptr;  // a hole in the argument list
  }
}

std::vector<CefRefPtr<CJsExtHandler>> makeHandlers() {
  return {new CLoginPageJsExtHandler,
          new MacMeetingPageJsExtHandler,
          CPalettePanelJsExtHandler::createPalettePanelJsExtHandler(nullptr),
          CToastManagerJsExtHandler::createToastManagerJsExtHandler(nullptr),
          CWindowJsExtHandler::createWindowJsExtHandler(nullptr),
          new CMacGatewayMgrJsExtHandler(nullptr, nullptr)};
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Cookies, user defaults and the credential store of a folder of our own, never the user's.
  char pattern[] = "/tmp/quenth-extension-fuzz-XXXXXX";
  const char* root = mkdtemp(pattern);
  if (root == nullptr) std::abort();
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) setenv(name, root, 1);
  NSURLCredentialStorage::setStoreFileForTesting(std::filesystem::path(root) / "keychain");
  NSUserDefaults::standardUserDefaults().resetForTesting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<CefRefPtr<CJsExtHandler>> handlers = makeHandlers();
  Reader in(data, size);
  const CefRefPtr<CJsExtHandler>& handler = handlers[in.byte() % handlers.size()];
  callHandlerFunctions(in, handler.get(), kMaxArguments, value);
  return 0;
}
