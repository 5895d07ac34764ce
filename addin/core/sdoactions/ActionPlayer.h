#pragma once

#include "core/CorePlayer.h"
#include "core/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"

// A player whose legacy actions run here: its frame step's action hook runs the blocks its
// timelines queued, its request queue asks the legacy engine's target paths for a target's
// context, and "asfunction:" links call script functions. The platform player derives from it.
class ActionPlayer : public CorePlayer {
public:
    explicit ActionPlayer(CoreGlobals* globals = nullptr, zvm::GC* gc = nullptr, CorePlayer* ownerPlayer = nullptr);
    ~ActionPlayer() override;

    ActionInterpreter& Interpreter() { return m_interpreter; }
    // The context requests of the movie's code carry until movies carry their own.
    SecurityContext& MovieContext() { return m_movieContext; }

    void DoActions(int32_t mode) override;
    SecurityContext* TargetContext(URLRequest* request) override;
    void CallScriptURL(URLRequest* request, const char* function, const char* argument) override;
    // A refused data load tells its object: onData runs with undefined.
    void ReportRefusedRequest(URLRequest* request, bool toObject) override;
    // What the loader brought for a request's target object (text null: the load failed).
    void CompleteLoad(const void* targetObject, const char* text);

private:
    ActionInterpreter m_interpreter;
    SecurityContext m_movieContext;
    ScriptPlayer* m_attached = nullptr;
};
