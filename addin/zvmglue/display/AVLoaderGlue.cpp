#include "zvmglue/display/AVLoaderGlue.h"

#include <string>
#include <utility>
#include <vector>

#include "zvmglue/medianet/AVURLStreamGlue.h"
#include "zvmglue/medianet/LoaderRequest.h"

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

AVLoaderURLStream::AVLoaderURLStream(CorePlayer* player, SecurityContext* requestor, std::string address)
    : m_player(player), m_requestor(requestor), m_address(std::move(address)), m_stream(player) {
    m_stream.HoldRedirects();
}

void AVLoaderURLStream::Start(const LoaderRequestParts& sent) { StartEngineRequest(sent); }

void AVLoaderURLStream::StartEngineRequest(const LoaderRequestParts& sent) {
    const bool body = sent.post && sent.hasBody;
    m_startFailed = !m_stream.StartRequest(m_address, sent.headerLines, body ? &sent.data : nullptr);
}

bool AVLoaderURLStream::HasNews() { return m_startFailed || m_stream.reports() != m_delivered; }

void AVLoaderURLStream::Wait(int32_t ms) { m_stream.WaitForActivity(m_delivered, ms); }

void AVLoaderURLStream::Deliver(LoaderObject* owner, bool* openReported, const bool* dead) {
    m_delivered = m_stream.reports();
    const auto failure = [&] {
        return *openReported ? LoaderObject::kNeverCompletedError : LoaderObject::kNeverOpenedError;
    };
    if (m_startFailed) {
        owner->OnFailed(failure(), -1);
        return;
    }
    std::string target;
    if (m_stream.TakeRedirect(&target)) {
        // The target is checked before its body goes on; the content it brings runs in a context
        // that loads on the engine's network too.
        const bool follow = EngineRedirectAllowed(m_player, m_requestor, m_address, target, true);
        if (follow) MarkEngineNetworkContext(m_player, target);
        m_stream.FollowRedirect(follow);
        if (!follow) {
            owner->OnFailed(failure(), m_stream.status() > 0 ? m_stream.status() : -1);
            return;
        }
    }
    // The reader records the response before any byte of its body and its status before the end:
    // each is read after what it must explain.
    const std::vector<uint8_t> data = m_stream.TakeData();
    const auto succeeded = [this] { return m_stream.status() >= 200 && m_stream.status() <= 399; };
    if (!*openReported && m_stream.responded() && succeeded()) {
        *openReported = true;
        owner->OnOpen(m_stream.contentLength());
        if (*dead) return;
    }
    // The body of a response that is not the content (an error page) is not the loader's.
    if (*openReported && !data.empty() && (!owner->OnData(data.data(), data.size()) || *dead)) return;
    const int32_t state = m_stream.state();
    if (state == MediaEngineURLStream::kRunning) return;
    const int32_t status = m_stream.status();
    if (state == MediaEngineURLStream::kCompleted && succeeded())
        owner->OnComplete();
    else
        owner->OnFailed(failure(), status > 0 ? status : -1);
}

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
