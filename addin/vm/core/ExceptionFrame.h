#pragma once
// A catch point on the native stack. Arm it, save the jump context in the same function, run the
// protected code; a throw below long-jumps back here:
//
//     ExceptionFrame frame;
//     frame.beginTry(core);
//     if (setjmp(frame.jumpBuffer) == 0) {
//         ...protected code...
//         frame.endTry();
//     } else {
//         frame.beginCatch();
//         Exception* e = core->pendingException();   // handle, or core->throwException(e)
//     }
//
// Disarming (endTry or beginCatch) restores the method frame chain and pops the collector's
// scanned stack segments to where they stood when the frame was armed. No C++ object with a
// destructor may live between the frame and a call that can throw.

#include <csetjmp>
#include <cstdint>

#include "vm/memory/GC.h"

class Exception;
struct MethodFrame;
class ZvmCore;

class ExceptionFrame {
public:
    static constexpr int32_t kDefaultCatchAction = 4;
    static constexpr int32_t kScriptInitCatchAction = 3;

    void beginTry(ZvmCore* core);
    void endTry();
    void beginCatch();
    [[noreturn]] void throwTo(Exception* exception);
    bool armed() const { return core != nullptr; }

    jmp_buf jumpBuffer;
    ZvmCore* core = nullptr;
    ExceptionFrame* previous = nullptr;
    MethodFrame* savedMethodFrame = nullptr;
    zvm::GCAllocaToken savedStackSegment;
    int32_t catchAction = 0;

private:
    void restore();
};
