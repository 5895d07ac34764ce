#include "zvmglue/medianet/AVLoaderGlue.h"

#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kDigestRefusedError = 2042;

// A public property of the player library's URLRequest, in the library's own namespace.
Atom RequestProperty(ZvmObject* request, const char* name) {
    ZvmCore* core = request->core();
    Multiname multiname(core->publicNamespaces()->nsAt(static_cast<uint32_t>(ZvmCore::kUnversioned)),
                        core->internConstantString(name));
    return request->toplevel()->getProperty(request->toAtom(), &multiname, request->vtable());
}

}  // namespace

AVLoaderClass::AVLoaderClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* AVLoaderClass::create(VTable* cvtable) { return createNative<AVLoaderClass>(cvtable); }

ZvmObject* AVLoaderClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<AVLoaderObject>(cls); }

namespace zvmglue {

void AVLoader_setRequest(ZvmCore* core, ScriptObject* self, ScriptObject* parts) {
    Loader_setRequest(core, self, parts);
}

void AVLoader_load(ZvmCore* core, ScriptObject* self, ScriptObject* request, bool checkPolicyFile,
                   ScriptObject* applicationDomain, ThunkAtom securityDomain, ThunkAtom requestedContentParent,
                   ThunkAtom parameters, double, bool allowCodeImport, String* imageDecodingPolicy, bool) {
    Toplevel* top = PlayerCoreOf(core)->toplevel();
    if (request == nullptr) top->throwTypeErrorNamed(2007, "request");
    auto* asked = reinterpret_cast<ZvmObject*>(request);
    // Signed content would complete unverified: refused as the Loader refuses it.
    const Atom digest = RequestProperty(asked, "digest");
    if (!atomIsNull(digest) && digest != kUndefinedAtom) top->throwIOError(kDigestRefusedError);
    const Atom url = RequestProperty(asked, "url");
    String* address = atomIsNull(url) || url == kUndefinedAtom ? nullptr : core->string(url);
    Loader_setParameters(core, self, parameters);
    Loader_setContentParent(core, self, requestedContentParent);
    Loader_setApplicationDomain(core, self, applicationDomain);
    Loader_setSecurityDomain(core, self, securityDomain);
    reinterpret_cast<AVLoaderObject*>(self)->Load(address, checkPolicyFile, imageDecodingPolicy, allowCodeImport, true);
}

}  // namespace zvmglue
