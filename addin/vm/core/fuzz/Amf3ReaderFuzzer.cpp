// One AMF3 value read from arbitrary bytes over the test toplevel (objects, arrays, dates,
// vectors, dictionaries, XML): the reader either throws or consumes at most the bytes it has,
// and what it read writes and reads back. Counts are checked before anything is sized by them,
// so the malloc limit of the target shows a reader that trusts a stream's count.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>

#include "FuzzCore.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/builtins/Amf3.h"
#include "vm/core/builtins/ByteArray.h"

namespace {

constexpr uintptr_t kStackAllowance = 512 * 1024;

void check(FuzzWorld& fuzz, const uint8_t* data, size_t size) {
    TestZvmCore* core = fuzz.core;
    Toplevel* toplevel = fuzz.world.toplevel;
    char marker;
    core->setStackLimit(reinterpret_cast<uintptr_t>(&marker) - kStackAllowance);
    core->throwOnOverflow = true;
    auto* in = new (core->gc()) ByteArray(core);
    fuzz.spare[0] = in;
    in->appendBytes(data, static_cast<uint32_t>(size));
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) != 0) {
        frame.beginCatch();
        return;
    }
    const Atom value = AmfReader(&in->data(), toplevel).readAtom();
    const uint32_t consumed = in->position();
    if (consumed == 0 || consumed > size) std::abort();
    auto* out = new (core->gc()) ByteArray(core);
    fuzz.spare[1] = out;
    AmfWriter(&out->data(), toplevel).writeAtom(value);
    out->setPosition(0);
    const Atom again = AmfReader(&out->data(), toplevel).readAtom();
    frame.endTry();
    if (out->bytesAvailable() != 0) std::abort();
    if (atomKind(value) != atomKind(again)) std::abort();
    if (atomKind(value) != kObjectType && core->stricteq(value, again) != kTrueAtom) {
        // NaN is the one value not strictly equal to itself.
        if (atomKind(value) != kDoubleType || ZvmCore::atomToDouble(value) == ZvmCore::atomToDouble(value))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    withFuzzToplevel([&](FuzzWorld& fuzz) { check(fuzz, data, size); });
    return 0;
}
