#include "extensions/WindowJsExtHandler.h"

#include "extensions/BrowserMessage.h"
#include "extensions/WrongCall.h"

#include "app_services/CefHelper.h"

#include <strings.h>

#include <algorithm>
#include <iterator>

namespace {
constexpr const char* kProgressNames[] = {"None", "Indeterminate", "Normal", "Error", "Paused"};
// A palette window is never smaller than this in either direction.
constexpr long kSmallestPaletteSide = 5;
// Sides below this are taken as the smallest side.
constexpr long kPaletteSideLimit = 6;

long paletteSide(long side) { return side < kPaletteSideLimit ? kSmallestPaletteSide : side; }
}  // namespace

TProgressState progressStateFromName(const std::string& name) {
  for (size_t i = 0; i < std::size(kProgressNames); ++i) {
    if (strcasecmp(name.c_str(), kProgressNames[i]) == 0 && name.size() == std::char_traits<char>::length(kProgressNames[i])) {
      return static_cast<TProgressState>(i);
    }
  }
  return kProgressNone;
}

std::string progressStateName(TProgressState state) {
  const int i = static_cast<int>(state);
  return i >= 0 && i < static_cast<int>(std::size(kProgressNames)) ? kProgressNames[i] : kProgressNames[kProgressNone];
}

CWindowJsExtHandler::CWindowJsExtHandler() { addFunctions(); }

void CWindowJsExtHandler::addFunctions() {
  auto refuse = [](CefRefPtr<CefV8Value>& retval, const char* name, const char* expected) {
    logWrongCall(name, expected);
    retval = CefV8Value::CreateBool(false);
  };
  auto flag = [](bool value) { return CefV8Value::CreateBool(value); };

  addFunction("setWindowText", [this, refuse, flag](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto text = args.at(0);
    if (!text || !text->IsString()) return refuse(retval, "setWindowText", "text");
    setWindowText(text->GetStringValue());
    retval = flag(true);
  });
  addFunction("getWindowDimension", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefHelper::JSON2Cef(getWindowDimension());
  });
  addFunction("setWindowDimension", [this, refuse, flag](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto width = args.int32(0);
    auto height = args.int32(1);
    if (!width || !height) return refuse(retval, "setWindowDimension", "integer width, integer height");
    setWindowDimension(CSize(*width, *height));
    retval = flag(true);
  });
  addFunction("isMaximized", [this, flag](const JsArguments&, CefRefPtr<CefV8Value>& retval) { retval = flag(isMaximized()); });
  addFunction("maximize", [this, flag](const JsArguments&, CefRefPtr<CefV8Value>& retval) { retval = flag(maximize()); });
  addFunction("restore", [this, flag](const JsArguments&, CefRefPtr<CefV8Value>& retval) { retval = flag(restore()); });
  addFunction("isMinimized", [this, flag](const JsArguments&, CefRefPtr<CefV8Value>& retval) { retval = flag(isMinimized()); });
  addFunction("minimize", [this, flag](const JsArguments&, CefRefPtr<CefV8Value>& retval) { retval = flag(minimize()); });
  addFunction("canStartPalette", [flag](const JsArguments&, CefRefPtr<CefV8Value>& retval) { retval = flag(true); });
  addFunction("inPaletteMode", [this, flag](const JsArguments&, CefRefPtr<CefV8Value>& retval) { retval = flag(inPaletteMode()); });
  addFunction("setPaletteMode", [this, refuse, flag](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto on = args.boolean(0);
    auto width = args.int32(1);
    auto height = args.int32(2);
    if (!on || !width || !height) return refuse(retval, "setPaletteMode", "boolean, integer width, integer height");
    retval = flag(setPaletteMode(*on, CSize(*width, *height)));
  });
  addFunction("setPaletteDimension", [this, refuse, flag](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto width = args.int32(0);
    auto height = args.int32(1);
    if (!width || !height) return refuse(retval, "setPaletteDimension", "integer width, integer height");
    changePaletteDim(CSize(*width, *height));
    retval = flag(false);
  });
  addFunction("showPalette", [this, refuse, flag](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto show = args.boolean(0);
    if (!show) return refuse(retval, "showPalette", "boolean");
    retval = flag(showPalette(*show));
  });
  addFunction("setProgress", [this, refuse, flag](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto progress = args.uint32(0);
    if (!progress) return refuse(retval, "setProgress", "unsigned integer");
    retval = flag(setProgress(*progress));
  });
  addFunction("getProgress", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateUInt(getProgress());
  });
  addFunction("setMaxProgress", [this, refuse, flag](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto maxProgress = args.uint32(0);
    if (!maxProgress) return refuse(retval, "setMaxProgress", "unsigned integer");
    retval = flag(setMaxProgress(*maxProgress));
  });
  addFunction("getMaxProgress", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateUInt(getMaxProgress());
  });
  addFunction("setProgressState", [this, refuse, flag](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto name = args.string(0);
    if (!name) return refuse(retval, "setProgressState", "state name");
    retval = flag(setProgressState(progressStateFromName(*name)));
  });
  addFunction("getProgressState", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateString(progressStateName(getProgressState()));
  });
  addFunction("cancelUpdate", [](const JsArguments&, CefRefPtr<CefV8Value>&) {
    CBrowserMessage(TBrowserMessage::cancelUpdatesMsg).send(/*focusedFrameFallback=*/true);
  });
}

bool CWindowJsExtHandler::setPaletteMode(bool on, CSize size) {
  CSize palette(paletteSide(size.cx), paletteSide(size.cy));
  const bool inMode = inPaletteMode();
  if (!inMode && on) return switchPaletteOn(palette);
  if (inMode && !on) return switchPaletteOff();
  if (inMode && on) return changePaletteDim(palette);
  return false;
}
