#include "core/video/nativeloader/EngineURLRequest.h"

#include "core/video/nativeloader/NativeLoaderManager.h"

EngineURLRequest::EngineURLRequest(NativeLoaderManager* manager, EngineLoadListener* listener)
    : m_manager(manager), m_listener(listener) {
    viaMediaEngine = true;
    if (m_listener != nullptr) m_listener->AddRef();
}

EngineURLRequest::~EngineURLRequest() { Detach(); }

void EngineURLRequest::Release() {
    if (m_references.fetch_sub(1) == 1) delete this;
}

void EngineURLRequest::Progress(int32_t event, int64_t loaded, int64_t total) {
    EngineLoadListener* listener = m_listener;
    if (listener == nullptr) return;
    if (m_manager != nullptr) m_manager->m_eventMark = true;
    listener->OnLoadEvent(event, loaded, total);
    if (event == EngineLoadListener::kCompleted || event == EngineLoadListener::kFailed) {
        // The manager's reference on a finished request goes with it.
        NativeLoaderManager* manager = m_manager;
        Detach();
        if (manager != nullptr) manager->Forget(this);
    }
}

void EngineURLRequest::Refuse() { Progress(EngineLoadListener::kFailed, 0, 0); }

void EngineURLRequest::Detach() {
    EngineLoadListener* listener = m_listener;
    m_listener = nullptr;
    m_manager = nullptr;
    if (listener != nullptr) listener->Release();
}
