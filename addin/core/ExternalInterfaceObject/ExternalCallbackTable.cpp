#include "core/ExternalInterfaceObject/ExternalCallbackTable.h"

#include "core/ExternalInterfaceObject/ExternalInterfaceCodec.h"

int32_t ExternalCallbackTable::Add(Callback callback, const AccessCheck& canAccess) {
    if (!ExternalInterfaceCodec::IsValidFunctionName(callback.name)) return kErrorNullArgument;
    auto record = std::make_shared<Callback>(std::move(callback));
    for (auto& existing : m_callbacks) {
        if (existing->name != record->name) continue;
        if (!canAccess(record->context, existing->context)) return kErrorReplaceDenied;
        m_replaced.push_back(existing);
        existing = record;
        return kOk;
    }
    m_callbacks.insert(m_callbacks.begin(), record);
    return kOk;
}

const ExternalCallbackTable::Callback* ExternalCallbackTable::Find(const std::string& name) const {
    for (const auto& callback : m_callbacks)
        if (callback->name == name) return callback.get();
    return nullptr;
}

bool ExternalCallbackTable::Invoke(const std::string& name, const std::string& request, std::string* reply) const {
    std::shared_ptr<Callback> target;
    for (const auto& callback : m_callbacks)
        if (callback->name == name) target = callback;
    if (!target || !target->invoke) return false;
    // Held by this call: the callback may replace itself while it runs.
    *reply = target->invoke(request);
    return true;
}

void ExternalCallbackTable::RemoveMovie(const void* movie) {
    if (movie == nullptr) return;
    for (auto* list : {&m_callbacks, &m_replaced})
        std::erase_if(*list, [movie](const std::shared_ptr<Callback>& c) { return c->movie == movie; });
}

void ExternalCallbackTable::Clear() {
    m_callbacks.clear();
    m_replaced.clear();
}
