// The application's half in WebKit's web process. A program on the WebKit engine builds a web
// process extension module (a shared library that the engine loads into each web process) whose
// code defines this function: the application object whose render-process handler the engine
// calls there, as CefExecuteProcess would in a renderer of its own.
#pragma once

#include "include/cef_app.h"

CefRefPtr<CefApp> CefCreateWebExtensionApp();
