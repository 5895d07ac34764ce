#pragma once
// Custom ad handlers script wrote, as the SDK sees them, and the script objects of the SDK's
// handlers and handler clients.

class PlayerZvmCore;
class ScriptObject;
class ZvmCore;
class ZvmObject;
namespace mediasdk {
class CustomAdHandler;
class CustomAdHandlerClient;
}  // namespace mediasdk

namespace zvmglue::ksdk {

// A new adapter over the script handler, with one reference for the caller; it keeps the script
// object alive while the SDK holds it. A script error inside a call is the SDK's 14 and waits in
// the innermost AdapterErrorScope.
mediasdk::CustomAdHandler* newScriptCustomAdHandlerAdapter(PlayerZvmCore* host, ZvmObject* handler);
// The handler's or client's script object: the one it names, else a new ShimCustomAdHandler or
// CustomAdHandlerClient over it (null for null). The caller keeps its reference.
ScriptObject* customAdHandlerObject(ZvmCore* core, mediasdk::CustomAdHandler* handler);
ScriptObject* customAdHandlerClientObject(ZvmCore* core, mediasdk::CustomAdHandlerClient* client);

}  // namespace zvmglue::ksdk
