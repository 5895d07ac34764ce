#include "vm/core/ExceptionFrame.h"

#include "vm/core/ZvmCore.h"

void ExceptionFrame::beginTry(ZvmCore* engine) {
    core = engine;
    previous = engine->currentExceptionFrame();
    if (previous == nullptr) engine->setStackBaseForCurrentThread();
    engine->setCurrentExceptionFrame(this);
    catchAction = kDefaultCatchAction;
    // A push of nothing records the current top of the scanned segments.
    engine->gc()->allocaPush(0, savedStackSegment);
    savedMethodFrame = engine->currentMethodFrame();
}

void ExceptionFrame::restore() {
    core->setCurrentExceptionFrame(previous);
    if (savedStackSegment.gc != nullptr) core->gc()->allocaPop(savedStackSegment);
    core->setCurrentMethodFrame(savedMethodFrame);
}

void ExceptionFrame::endTry() {
    if (core == nullptr) return;
    restore();
    core = nullptr;
}

void ExceptionFrame::beginCatch() {
    ZvmCore* engine = core;
    restore();
    core = nullptr;
    engine->exceptionCaught(catchAction);
}

void ExceptionFrame::throwTo(Exception* exception) {
    core->setPendingException(exception);
    longjmp(jumpBuffer, 1);
}
