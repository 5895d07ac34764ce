#include "core/sdoactions/ScriptObjectHandle.h"

#include "core/splay/ScriptThread.h"

ScriptObjectHandle::ScriptObjectHandle(ScriptThreadHandle* thread, std::string path, ScriptObject* object)
    : m_thread(thread), m_path(std::move(path)), m_object(object) {
    if (m_thread != nullptr) ++m_thread->refCount;
}

ScriptObjectHandle::~ScriptObjectHandle() {
    if (m_thread != nullptr) m_thread->Release();
}

ScriptThread* ScriptObjectHandle::Live() const { return m_thread != nullptr ? m_thread->thread : nullptr; }

void ScriptObjectHandle::Rebind(ScriptThreadHandle* thread) {
    if (thread == m_thread) return;
    if (thread != nullptr) ++thread->refCount;
    if (m_thread != nullptr) m_thread->Release();
    m_thread = thread;
}
