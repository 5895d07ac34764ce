// Services around the browser engine shared by the application object, the browser client and the
// extension handlers: process clock, loopback page server port and start URL, version text,
// JSON <-> script value conversion, Base64 and the cookie manager.
#pragma once

#include "app_base/ProcessType.h"

#include "include/cef_command_line.h"
#include "include/cef_cookie.h"
#include "include/cef_v8.h"

#include <json/json.h>

#include <string>

class CefHelper {
 public:
  static TProcessType GetProcessType(const CefRefPtr<CefCommandLine>& commandLine);

  // Milliseconds since the first call in this process (which returns 0), on a steady clock.
  static long long getProcessTime();

  static void setBaseHttpPort(unsigned short port);
  static unsigned short getBaseHttpPort();
  // The launch link when `useOverride` and one was given; else the loopback start page.
  static std::wstring getStartupUrl(bool useOverride);
  static std::wstring getAppVersion();

  // Renderer thread, inside an entered context.
  static CefRefPtr<CefV8Value> JSON2Cef(const Json::Value& value);
  static Json::Value Cef2JSON(CefRefPtr<CefV8Value> value);

  static CefRefPtr<CefCookieManager> GetCookieManager();
  // Each decoded byte becomes one character of its value (no UTF-8 decoding).
  static std::wstring Base64Decode(std::wstring text);
  // Encodes the UTF-8 bytes of the text.
  static std::wstring Base64Encode(std::wstring text);
};
