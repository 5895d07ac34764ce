#include "core/sdoactions/ActionPlayer.h"

#include "core/URLRequest.h"
#include "core/sdoactions/NativeLoadObject.h"
#include "core/splay/ScriptPlayer.h"

ActionPlayer::ActionPlayer(CoreGlobals* globals, zvm::GC* gc, CorePlayer* ownerPlayer)
    : CorePlayer(globals, gc, ownerPlayer), m_interpreter(this) {
    legacyScript = &m_interpreter;
    m_interpreter.SetSecurityContext(&m_movieContext, nullptr);
    m_interpreter.Attach(rootMovie);
    m_attached = rootMovie;
}

ActionPlayer::~ActionPlayer() { legacyScript = nullptr; }

void ActionPlayer::DoActions(int32_t /*mode*/) {
    // A reset makes a new root movie: its blocks come here too.
    if (rootMovie != m_attached) {
        m_interpreter.Attach(rootMovie);
        m_attached = rootMovie;
    }
    m_interpreter.RunQueued();
}

SecurityContext* ActionPlayer::TargetContext(URLRequest* request) {
    if (request == nullptr || !request->hasTarget) return request != nullptr ? request->requestorContext : nullptr;
    return m_interpreter.TargetContextOf(request->target);
}

void ActionPlayer::CallScriptURL(URLRequest* /*request*/, const char* function, const char* argument) {
    if (function != nullptr) m_interpreter.CallByName(function, argument);
}

void ActionPlayer::ReportRefusedRequest(URLRequest* request, bool toObject) {
    if (request != nullptr && toObject) CompleteLoad(request->targetObject, nullptr);
}

void ActionPlayer::CompleteLoad(const void* targetObject, const char* text) {
    // Objects live as long as the interpreter, so the request's identity is still the object.
    if (targetObject != nullptr && m_interpreter.TakeLoad(targetObject))
        LoadCompleted(&m_interpreter, static_cast<ScriptObject*>(const_cast<void*>(targetObject)), text);
}
