// AdClick: an ad's click-through record, owned by its script object.
#include "mediasdk/sdk/AdObjects.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::AdClick;

namespace {

AdClick* ClickOf(ScriptObject* self) { return static_cast<AdClick*>(glue(self)->require()); }

}  // namespace

namespace zvmglue {

void AdClick_ctor(ZvmCore*, ScriptObject* self, String* id, String* title, String* url) {
    glue(self)->attachValue(new AdClick(utf8Of(id), utf8Of(title), utf8Of(url)),
                            [](void* record) { delete static_cast<AdClick*>(record); });
}

String* AdClick_getId(ZvmCore* core, ScriptObject* self) { return scriptStringOf(core, ClickOf(self)->id); }
String* AdClick_getTitle(ZvmCore* core, ScriptObject* self) { return scriptStringOf(core, ClickOf(self)->title); }
String* AdClick_getUrl(ZvmCore* core, ScriptObject* self) { return scriptStringOf(core, ClickOf(self)->url); }
// Only the URL decides: a click without one leads nowhere.
bool AdClick_getIsValid(ZvmCore*, ScriptObject* self) { return ClickOf(self)->url.length() > 0; }

}  // namespace zvmglue
