#include "extensions/PalettePanelJsExtHandler.h"

#include "app_base/StringUtils.h"

#include <fmt/format.h>

std::wstring paletteIconToStr(TPaletteIcons icon) {
  static const wchar_t* kNames[] = {L"back",   L"screenShare", L"microphone",   L"video",     L"attendee",
                                    L"chat",   L"notification", L"annotate",    L"stopShare", L"maximize",
                                    L"resumeSharing", L"switchToMiniCtrl", L"", L"raiseHand"};
  int i = static_cast<int>(icon);
  return i >= 0 && i < static_cast<int>(std::size(kNames)) ? kNames[i] : L"";
}

CPalettePanelJsExtHandler::CPalettePanelJsExtHandler(CQuenthApp* app) : app_(app) {
  auto registerHandler = [](TJsCallback& record) {
    return [&record](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
      auto fn = args.function(0);
      if (fn) record.registerCurrent(fn);
      retval = CefV8Value::CreateBool(fn != nullptr);
    };
  };
  addFunction("setBtnClickHandler", registerHandler(btnClickHandler_));
  addFunction("setVolumeChangedHandler", registerHandler(volumeChangedHandler_));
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
