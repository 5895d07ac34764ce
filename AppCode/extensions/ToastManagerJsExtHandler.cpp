#include "extensions/ToastManagerJsExtHandler.h"

#include "extensions/WrongCall.h"

#include <fmt/format.h>


namespace {
// Positions of createToast's and createTimedToast's arguments after the manager object.
constexpr size_t kTitle = 1;
constexpr size_t kMessage = 2;
constexpr size_t kClickable = 3;
constexpr size_t kFirstLabel = 4;
constexpr size_t kSecondLabel = 5;
constexpr size_t kIcon = 6;
constexpr size_t kPeriod = 6;
constexpr size_t kTimedIcon = 9;

constexpr const char* kToastArguments = "manager, title, message, boolean, label, label";
constexpr const char* kTimedToastArguments =
    "manager, title, message, boolean, label, label, period in milliseconds (integer from 0)";

bool absent(const JsArguments& args, size_t index) {
  auto v = args.at(index);
  return !v || v->IsUndefined() || v->IsNull();
}

// A text argument: a string, or nothing for the empty text; false for another kind.
bool readText(const JsArguments& args, size_t index, std::wstring& text) {
  if (absent(args, index)) {
    text.clear();
    return true;
  }
  auto value = args.wideString(index);
  if (!value) return false;
  text = std::move(*value);
  return true;
}

bool hasScriptObject(const JsArguments& args) {
  auto v = args.at(0);
  return v && v->IsObject();
}
}  // namespace

struct CToastManagerJsExtHandler::ToastText {
  std::wstring title;
  std::wstring message;
  bool clickable = false;
  std::wstring firstLabel;
  std::wstring secondLabel;
  TToastIcon icon = kToastInfo;
};

CToastManagerJsExtHandler::CToastManagerJsExtHandler(CQuenthApp* app) : app_(app) { addFunctions(); }

bool CToastManagerJsExtHandler::Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                                        const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                        CefString& exception) {
  std::erase_if(toastWindows_, [](const auto& entry) { return entry.second->state() == IToastWindow::kDestroyed; });
  return CJsExtHandler::Execute(name, object, arguments, retval, exception);
}

void CToastManagerJsExtHandler::addFunctions() {
  // A missing script object refuses the call with `result`.
  auto guarded = [](const char* name, const char* expected, CefRefPtr<CefV8Value> (*refused)(), Function function) {
    return [name, expected, refused, function = std::move(function)](const JsArguments& args,
                                                                     CefRefPtr<CefV8Value>& retval) {
      if (!hasScriptObject(args)) {
        logWrongCall(name, expected);
        if (refused) retval = refused();
        return;
      }
      function(args, retval);
    };
  };
  auto falseValue = [] { return CefV8Value::CreateBool(false); };
  auto zeroValue = [] { return CefV8Value::CreateUInt(0); };

  addFunction("initToastManager", guarded("initToastManager", "manager", falseValue,
                                          [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
                                            retval = CefV8Value::CreateBool(initToastManager());
                                          }));
  addFunction("setEventHandler", guarded("setEventHandler", "manager, function", nullptr,
                                         [this](const JsArguments& args, CefRefPtr<CefV8Value>&) {
                                           // Anything but a function unregisters the page's handler.
                                           if (auto fn = args.function(1)) {
                                             eventHandler_.registerCurrent(fn);
                                           } else {
                                             eventHandler_.set(nullptr, nullptr, nullptr);
                                           }
                                         }));
  addFunction("closeAllToasts", guarded("closeAllToasts", "manager", zeroValue,
                                        [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
                                          retval = CefV8Value::CreateInt(closeAllToasts());
                                        }));
  addFunction("createToast", guarded("createToast", kToastArguments, zeroValue,
                                     [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
                                       retval = CefV8Value::CreateUInt(createFromPage(args, "createToast", false));
                                     }));
  addFunction("createTimedToast", guarded("createTimedToast", kTimedToastArguments, zeroValue,
                                          [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
                                            retval = CefV8Value::CreateUInt(createFromPage(args, "createTimedToast", true));
                                          }));
  addFunction("visibleToastCount", guarded("visibleToastCount", "manager", zeroValue,
                                           [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
                                             retval = CefV8Value::CreateUInt(visibleToastCount());
                                           }));
  addFunction("initToastWindow", guarded("initToastWindow", "toast window", falseValue,
                                         [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
                                           retval = CefV8Value::CreateBool(true);
                                         }));
  addFunction("showToast", guarded("showToast", "toast window", nullptr, [](const JsArguments&, CefRefPtr<CefV8Value>&) {}));
  addFunction("removeToast", guarded("removeToast", "toast window", falseValue,
                                     [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
                                       auto window = args.at(0);
                                       unsigned id = 0;
                                       auto property = window->GetValue("toastWindowId");
                                       if (property && property->IsUInt()) id = property->GetUIntValue();
                                       retval = CefV8Value::CreateBool(removeToast(static_cast<int>(id)));
                                     }));
}

unsigned CToastManagerJsExtHandler::createFromPage(const JsArguments& args, const char* function, bool timed) {
  ToastText text;
  bool fits = readText(args, kTitle, text.title) && readText(args, kMessage, text.message) &&
              readText(args, kFirstLabel, text.firstLabel) && readText(args, kSecondLabel, text.secondLabel);
  if (!absent(args, kClickable)) {
    auto clickable = args.boolean(kClickable);
    fits = fits && clickable.has_value();
    text.clickable = clickable.value_or(false);
  }
  std::optional<std::chrono::milliseconds> period;
  if (timed) {
    auto ms = args.int32(kPeriod);
    fits = fits && ms && *ms >= 0;
    if (ms) period = std::chrono::milliseconds(*ms);
  }
  const size_t iconAt = timed ? kTimedIcon : kIcon;
  if (!absent(args, iconAt)) {
    auto icon = args.string(iconAt);
    fits = fits && icon.has_value();
    text.icon = toastIconFromName(icon.value_or(""));
  }
  if (!fits) {
    logWrongCall(function, timed ? kTimedToastArguments : kToastArguments);
    return 0;
  }
  return createToast(std::move(text.title), std::move(text.message), text.clickable, std::move(text.firstLabel),
                     std::move(text.secondLabel), text.icon, period);
}

int CToastManagerJsExtHandler::closeAllToasts() {
  for (unsigned id : toastOrder_) {
    auto it = toastWindows_.find(id);
    if (it != toastWindows_.end()) it->second->close();
  }
  const int count = static_cast<int>(toastOrder_.size());
  toastOrder_.clear();
  return count;
}

unsigned CToastManagerJsExtHandler::visibleToastCount() const {
  unsigned count = 0;
  for (const auto& entry : toastWindows_) {
    if (entry.second->state() == IToastWindow::kShown) ++count;
  }
  return count;
}

void CToastManagerJsExtHandler::toastClicked(unsigned id, TClickSource source) {
  eventHandler_.post("toastClicked", fmt::format("{}", id), [id, source] {
    return CefV8ValueList{CefV8Value::CreateInt(static_cast<int>(id)), CefV8Value::CreateString(clickSourceName(source))};
  }, false);
}

void CToastManagerJsExtHandler::toastTimedOut(unsigned id) {
  eventHandler_.post("toastTimedOut", fmt::format("{}", id), [id] {
    return CefV8ValueList{CefV8Value::CreateInt(static_cast<int>(id)), CefV8Value::CreateString("toastTimedOut")};
  }, false);
}
