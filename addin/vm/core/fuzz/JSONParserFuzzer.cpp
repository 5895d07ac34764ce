// JSON texts from outside: any bytes, read as Latin-1 characters and as UTF-16 units, give a
// value or SyntaxError 1132, never a crash; the stack limit stands close, so deep nesting ends in
// the host's overflow rather than the process's.
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "FuzzToplevel.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Domain.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/builtins/json/JSONParser.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/memory/GCRoot.h"

namespace {

void parseOnce(ZvmCore* core, Toplevel* toplevel, String* text) {
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) == 0) {
        JSONParser::parse(toplevel, text);
        frame.endTry();
        return;
    }
    frame.beginCatch();
    Atom thrown = core->pendingException()->value();
    // The host's overflow throws -1; anything else must be a SyntaxError.
    if (thrown == ZvmCore::intToAtom(-1)) return;
    ClassClosure* syntaxError = toplevel->getBuiltinClass(Toplevel::kSyntaxErrorClassIndex);
    if (!syntaxError->isInstance(thrown)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    withFuzzToplevel([&](TestZvmCore* core, Toplevel* toplevel, void** held) {
        core->throwOnOverflow = true;
        core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 128 * 1024);
        String* latin = core->newStringLatin1(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
        held[3] = latin;
        parseOnce(core, toplevel, latin);
        char16_t units[1 << 15];
        const size_t count = size / 2;
        std::memcpy(units, data, count * 2);
        String* wide = core->newStringUTF16(units, static_cast<int32_t>(count));
        held[3] = wide;
        parseOnce(core, toplevel, wide);
        core->setStackLimit(0);
    });
    return 0;
}
