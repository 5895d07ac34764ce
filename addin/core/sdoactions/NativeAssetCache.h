#pragma once

#include <cstdint>

class ActionInterpreter;
struct NativeCallInfo;

// Class 2401: AssetCache.purge (206) trims the player's cache of signed libraries to its limit,
// AssetCache.getDiskUsage (207) tells the bytes it holds. Class 2198, id 101: whether the player
// can tell the URL of the page it is embedded in (RemoteLSOUsage.getURLPageSupport). Both answer
// the player's own (system) content only.
constexpr uint32_t kNativeAssetCacheClass = 2401;
constexpr uint32_t kNativePageURLSupportClass = 2198;
void AssetCacheDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
void PageURLSupportDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
