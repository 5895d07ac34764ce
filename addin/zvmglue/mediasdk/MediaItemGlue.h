#pragma once
// Conversions the item classes share: strings between script and the SDK, resource records.

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKValueList.h"

class ScriptObject;
class String;
class ZvmCore;
namespace mediasdk {
class MediaPlayerItemConfig;
class MediaResource;
}  // namespace mediasdk

namespace zvmglue::ksdk {

// A null String gives the empty text. The buffer goes before the caller can throw.
mediasdk::kernel::UTF8String utf8Of(String* text);
String* scriptStringOf(ZvmCore* core, const mediasdk::kernel::UTF8String& text);
// The strings of a script Vector of String in a new SDK list, one reference for the caller:
// Error 2004 for a null vector, 1000 once the list is full; elements that are not strings are
// skipped. dropOnThrow (a list made before) loses its reference when this throws.
mediasdk::KSDKValueListSnapshot<mediasdk::kernel::UTF8String>*
stringListOf(ZvmCore* core, ScriptObject* self, ScriptObject* vector,
             mediasdk::KSDKCountedObject* dropOnThrow = nullptr);
// A new Array of the list's strings in order (empty for null); script makes the Vector.
ScriptObject* stringArrayOf(ZvmCore* core, ScriptObject* self,
                            const mediasdk::KSDKValueList<mediasdk::kernel::UTF8String>* list);
// The script object of an item configuration (its own, else a new wrapper); null for null.
ScriptObject* itemConfigObject(ZvmCore* core, mediasdk::MediaPlayerItemConfig* config);
// A new MediaResource object over a copy of the record.
ScriptObject* newResourceObject(ZvmCore* core, const mediasdk::MediaResource& resource);

}  // namespace zvmglue::ksdk
