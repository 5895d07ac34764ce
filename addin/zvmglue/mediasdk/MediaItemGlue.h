#pragma once
// Conversions the item classes share: strings between script and the SDK, resource records.

#include "mediasdk/kernel/UTF8String.h"

class ScriptObject;
class String;
class ZvmCore;
namespace mediasdk {
class MediaResource;
}

namespace zvmglue::ksdk {

// A null String gives the empty text. The buffer goes before the caller can throw.
mediasdk::kernel::UTF8String utf8Of(String* text);
String* scriptStringOf(ZvmCore* core, const mediasdk::kernel::UTF8String& text);
// A new MediaResource object over a copy of the record.
ScriptObject* newResourceObject(ZvmCore* core, const mediasdk::MediaResource& resource);

}  // namespace zvmglue::ksdk
