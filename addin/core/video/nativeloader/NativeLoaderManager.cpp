#include "core/video/nativeloader/NativeLoaderManager.h"

#include <algorithm>

#include "core/CorePlayer/CorePlayer.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "core/URLRequest.h"
#include "core/video/nativeloader/EngineURLRequest.h"
#include "core/video/nativeloader/NativeRequest.h"
#include "mediasdk/net/HeaderCollection.h"
#include "mediasdk/net/NetworkSession.h"
#include "mediasdk/net/URLComponents.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kTransferGet = 1;
constexpr int32_t kTransferPost = 3;

mediasdk::kernel::ASCIIString Ascii(const std::string& s) { return mediasdk::kernel::ASCIIString(s.size(), s.data()); }

// "Name: value" lines of a raw header block; lines without a name are skipped.
void SetHeaderLines(mediasdk::HeaderCollection* headers, const char* block) {
    std::string text(block);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        size_t value = colon + 1;
        while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) ++value;
        headers->set(Ascii(line.substr(0, colon)), Ascii(line.substr(value)));
    }
}

}  // namespace

NativeLoaderManager::NativeLoaderManager(mediasdk::NetworkSession* session) : m_session(session) {}

void NativeLoaderManager::SetPolicyFileManager(PolicyFileManager* manager) {
    if (m_policyFiles != nullptr) m_policyFiles->SetMediaEngineFetcher(nullptr);
    m_policyFiles = manager;
    if (m_policyFiles != nullptr) m_policyFiles->SetMediaEngineFetcher(this);
}

NativeLoaderManager::~NativeLoaderManager() {
    SetPolicyFileManager(nullptr);
    SetEngineLoader(nullptr);
    // The readers call back under the request lock: each request goes with the lock released.
    for (;;) {
        NativeRequest* request;
        {
            std::lock_guard<std::mutex> hold(m_requestLock);
            if (m_nativeRequests.empty()) break;
            request = m_nativeRequests.back();
            m_nativeRequests.pop_back();
        }
        delete request;
    }
    std::vector<EngineURLRequest*> requests;
    {
        std::lock_guard<std::recursive_mutex> hold(m_urlLock);
        requests.swap(m_pending);
        requests.insert(requests.end(), m_submitted.begin(), m_submitted.end());
        m_submitted.clear();
    }
    for (EngineURLRequest* request : requests) {
        request->Detach();
        request->Release();
    }
    if (m_player != nullptr) m_player->RemoveIdleClient(this);
    if (m_session != nullptr) m_session->release();
}

void NativeLoaderManager::Register(CorePlayer* player) {
    m_player = player;
    if (player != nullptr) player->AddIdleClient(this);
}

void NativeLoaderManager::SetEngineLoader(EngineLoader* loader) {
    if (loader != nullptr) loader->AddRef();
    if (m_engineLoader != nullptr) m_engineLoader->Release();
    m_engineLoader = loader;
}

void NativeLoaderManager::SetPlayerText(std::string text) {
    std::lock_guard<std::mutex> hold(m_textLock);
    m_playerText = std::move(text);
}

std::string NativeLoaderManager::GetPlayerText() const {
    std::lock_guard<std::mutex> hold(m_textLock);
    return m_playerText;
}

void NativeLoaderManager::OpenURL(const std::string& url, EngineLoadListener* listener, EngineResponder* responder) {
    if (m_player == nullptr || m_player->IsShuttingDown()) {
        responder->Answer(false, false);
        return;
    }
    if (m_noLoads) {
        responder->Answer(true, false);
        return;
    }
    // A policy file this manager is loading already answers for its URL.
    bool loadingPolicyFile = false;
    {
        std::lock_guard<std::mutex> hold(m_requestLock);
        for (NativeRequest* request : m_nativeRequests)
            if (request->url == url && request->isPolicyFile) loadingPolicyFile = true;
    }
    if (loadingPolicyFile) {
        responder->Answer(true, true);
        return;
    }
    if (m_engineLoader == nullptr) {
        responder->Answer(false, false);
        return;
    }
    auto* request = new EngineURLRequest(this, listener);
    request->url = url;
    request->requestorContext = m_engineLoader->LoaderContext();
    {
        std::lock_guard<std::recursive_mutex> hold(m_urlLock);
        m_pending.push_back(request);
    }
    responder->Answer(true, false);
}

void NativeLoaderManager::CancelURL(EngineLoadListener* listener) {
    std::vector<EngineURLRequest*> cancelled;
    {
        std::lock_guard<std::recursive_mutex> hold(m_urlLock);
        for (auto* list : {&m_submitted, &m_pending}) {
            auto keep = std::stable_partition(list->begin(), list->end(),
                                              [&](EngineURLRequest* r) { return r->Listener() != listener; });
            cancelled.insert(cancelled.end(), keep, list->end());
            list->erase(keep, list->end());
        }
    }
    for (EngineURLRequest* request : cancelled) {
        request->Detach();
        request->Release();
    }
}

void NativeLoaderManager::Forget(EngineURLRequest* request) {
    std::lock_guard<std::recursive_mutex> hold(m_urlLock);
    auto at = std::find(m_submitted.begin(), m_submitted.end(), request);
    if (at == m_submitted.end()) return;
    m_submitted.erase(at);
    request->Release();
}

bool NativeLoaderManager::Service() {
    // The engine's URLs go to the player's request queue, newest first.
    std::vector<EngineURLRequest*> handing;
    {
        std::lock_guard<std::recursive_mutex> hold(m_urlLock);
        handing.assign(m_pending.rbegin(), m_pending.rend());
        m_pending.clear();
    }
    for (EngineURLRequest* request : handing) {
        m_eventMark = false;
        request->AddRef();  // the queue's reference
        const bool queued = m_player != nullptr && m_player->QueueURLRequest(request);
        if (!queued) request->Refuse();
        std::lock_guard<std::recursive_mutex> hold(m_urlLock);
        if (queued && !m_eventMark && !request->Finished()) {
            m_submitted.push_back(request);  // keeps the manager's reference
        } else {
            request->Release();
        }
    }
    // At most one finished request of the engine's client a step.
    NativeRequest* finished = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_requestLock);
        auto at = std::find_if(m_nativeRequests.begin(), m_nativeRequests.end(),
                               [](NativeRequest* r) { return r->hasCompleted; });
        if (at != m_nativeRequests.end()) {
            finished = *at;
            m_nativeRequests.erase(at);
        }
    }
    if (finished != nullptr) {
        ReportPolicyFile(finished);
        if (m_finished) m_finished(*finished);
        delete finished;
    }
    return finished != nullptr;
}

bool NativeLoaderManager::Load(const char* headers, const std::string* body, const std::string& url,
                               bool isPolicyFile) {
    if (m_session == nullptr) return false;
    const mediasdk::URLHandle parsed =
        mediasdk::URLComponents::create(mediasdk::kernel::UTF8String(url.size(), url.data()));
    if (!parsed || !parsed->valid()) return false;
    mediasdk::HeaderHandle fields = m_session->createHeaders();
    const bool hasBody = body != nullptr;
    if (hasBody) {
        fields->setById(mediasdk::kHeaderContentType, Ascii("application/x-www-form-urlencoded"));
        fields->setById(mediasdk::kHeaderContentLength, Ascii(std::to_string(body->size())));
    }
    // The caller's own lines, a Content-Type among them, replace the defaults.
    if (headers != nullptr) SetHeaderLines(fields.get(), headers);
    fields->setById(mediasdk::kHeaderUserAgent, m_session->userAgent());
    mediasdk::RequestHandle request = m_session->createRequest(parsed, hasBody ? kTransferPost : kTransferGet, true);
    if (!request) return false;
    request->setHeaders(fields);
    if (hasBody) request->setBody(mediasdk::BodyHandle(new mediasdk::ByteBlock{*body}));
    auto* native = new NativeRequest(this, url, isPolicyFile);
    // Listed before the reader starts: its first call may come at once.
    {
        std::lock_guard<std::mutex> hold(m_requestLock);
        m_nativeRequests.push_back(native);
    }
    if (native->Start(m_session->createReader(native, request), request)) return true;
    {
        std::lock_guard<std::mutex> hold(m_requestLock);
        m_nativeRequests.erase(std::find(m_nativeRequests.begin(), m_nativeRequests.end(), native));
    }
    delete native;
    return false;
}

void NativeLoaderManager::ReportPolicyFile(NativeRequest* request) {
    if (!request->isPolicyFile) return;
    const char* text = request->Text();
    std::string headerText;
    if (!request->contentType.empty()) headerText = "Content-Type: " + request->contentType + "\r\n\r\n";
    PlayerTrace("Native policy file load result: http status=%d, url=%s\n", request->status, request->url.c_str());
    const bool success = request->succeeded && request->status >= 200 && request->status < 400;
    if (m_policyFiles != nullptr)
        m_policyFiles->ReceiveUrlPolicyFile(request->url, request->finalUrl, success, text,
                                            headerText.empty() ? nullptr : headerText.c_str());
}

size_t NativeLoaderManager::PendingCount() const {
    std::lock_guard<std::recursive_mutex> hold(m_urlLock);
    return m_pending.size();
}

size_t NativeLoaderManager::SubmittedCount() const {
    std::lock_guard<std::recursive_mutex> hold(m_urlLock);
    return m_submitted.size();
}

size_t NativeLoaderManager::NativeRequestCount() const {
    std::lock_guard<std::mutex> hold(m_requestLock);
    return m_nativeRequests.size();
}
