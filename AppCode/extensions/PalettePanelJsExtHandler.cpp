#include "extensions/PalettePanelJsExtHandler.h"

#include "extensions/WrongCall.h"

#include "app_base/StringUtils.h"

#include <fmt/format.h>

CPalettePanelJsExtHandler::CPalettePanelJsExtHandler(IUiExtensionHost* app) : app_(app) { addFunctions(); }

void CPalettePanelJsExtHandler::addFunctions() {
  auto refuse = [](CefRefPtr<CefV8Value>& retval, const char* name, const char* expected) {
    logWrongCall(name, expected);
    retval = CefV8Value::CreateBool(false);
  };
  auto button = [](const JsArguments& args) -> std::optional<TPaletteIcons> {
    auto name = args.wideString(0);
    if (!name) return std::nullopt;
    return paletteIconStrToIcon(*name);
  };
  auto registerHandler = [](TJsCallback& record) {
    return [&record](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
      auto fn = args.function(0);
      if (fn) record.registerCurrent(fn);
      retval = CefV8Value::CreateBool(fn != nullptr);
    };
  };

  addFunction("show", [this, refuse](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto on = args.boolean(0);
    if (!on) return refuse(retval, "show", "boolean");
    show(*on);
    retval = CefV8Value::CreateBool(*on);
  });
  addFunction("visible", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateBool(visible());
  });
  addFunction("setMode", [this, refuse](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto name = args.string(0);
    if (!name) return refuse(retval, "setMode", "palette form name");
    setMode(paletteModeFromName(*name));
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("getMode", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateString(paletteModeName(getMode()));
  });
  addFunction("setMicVolume", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto volume = args.uint32(0);
    if (volume) {
      setMicVolume(*volume);
    } else {
      logWrongCall("setMicVolume", "unsigned volume");
    }
    retval = CefV8Value::CreateBool(false);
  });
  addFunction("setMicMode", [this, refuse](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto name = args.string(0);
    if (!name) return refuse(retval, "setMicMode", "microphone state name");
    setMicMode(stringToMicMode(*name));
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("setBtnClickHandler", registerHandler(btnClickHandler_));
  addFunction("setVolumeChangedHandler", registerHandler(volumeChangedHandler_));
  addFunction("setBtnEnabled", [this, refuse, button](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto icon = button(args);
    auto enabled = args.boolean(1);
    if (!icon || !enabled) return refuse(retval, "setBtnEnabled", "button name, boolean");
    setBtnEnabled(*icon, *enabled);
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("getBtnEnabled", [this, refuse, button](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto icon = button(args);
    if (!icon) return refuse(retval, "getBtnEnabled", "button name");
    retval = CefV8Value::CreateBool(getBtnEnabled(*icon));
  });
  addFunction("setNewNotification", [this, refuse, button](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto icon = button(args);
    auto count = args.int32(1);
    if (!icon || !count) return refuse(retval, "setNewNotification", "button name, integer count");
    setNewNotification(*icon, static_cast<unsigned>(*count));
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("getNewNotification", [this, button](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto icon = button(args);
    if (!icon) logWrongCall("getNewNotification", "button name");
    retval = CefV8Value::CreateUInt(icon ? getNewNotification(*icon) : 0);
  });
  addFunction("setNewRaiseHand", [this, refuse, button](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto icon = button(args);
    auto count = args.int32(1);
    if (!icon || !count) return refuse(retval, "setNewRaiseHand", "button name, integer count");
    setNewRaiseHand(*icon, static_cast<unsigned>(*count));
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("getNewRaiseHand", [this, button](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto icon = button(args);
    if (!icon) logWrongCall("getNewRaiseHand", "button name");
    retval = CefV8Value::CreateUInt(icon ? getNewRaiseHand(*icon) : 0);
  });
}

void CPalettePanelJsExtHandler::dispatchBtnClicked(TPaletteIcons icon) {
  std::string name = CStringUtils::StringFromWide(paletteIconToStr(icon));
  btnClickHandler_.post("dispatchBtnClicked", name, [name] { return CefV8ValueList{CefV8Value::CreateString(name)}; },
                        false);
}

void CPalettePanelJsExtHandler::dispatchVolumeChanged(unsigned volume) {
  volumeChangedHandler_.post("dispatchVolumeChanged", fmt::format("{}", volume),
                             [volume] { return CefV8ValueList{CefV8Value::CreateUInt(volume)}; }, false);
}
