// One AMF3 value read from arbitrary bytes: the reader either throws or consumes at most the bytes
// it has and yields a value that writes and reads back to the same value.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>

#include "FuzzCore.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/builtins/Amf3.h"
#include "vm/core/builtins/ByteArray.h"

namespace {

void check(ZvmCore* core, const uint8_t* data, size_t size) {
    auto* in = new (core->gc()) ByteArray(core);
    in->appendBytes(data, static_cast<uint32_t>(size));
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) != 0) {
        frame.beginCatch();
        return;
    }
    const Atom value = in->readObject(nullptr);
    const uint32_t consumed = in->position();
    if (consumed == 0 || consumed > size) std::abort();
    auto* out = new (core->gc()) ByteArray(core);
    out->writeObject(nullptr, value);
    out->setPosition(0);
    const Atom again = out->readObject(nullptr);
    frame.endTry();
    if (core->stricteq(value, again) != kTrueAtom) {
        // NaN is the one value not strictly equal to itself.
        if (atomKind(value) != kDoubleType || ZvmCore::atomToDouble(value) == ZvmCore::atomToDouble(value)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    withFuzzCore([&](ZvmCore* core) { check(core, data, size); });
    return 0;
}
