#include "zvmglue/medianet/ScriptAmf3Value.h"

#include "platform/PlayerTrace.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/Amf3.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

ByteArrayObject* NewBytes(Toplevel* toplevel) {
    ClassClosure* cls = toplevel->getBuiltinClass(Toplevel::kByteArrayClassIndex);
    Atom argv[1] = {cls->toAtom()};
    return static_cast<ByteArrayObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
}

}  // namespace

bool EncodeScriptAmf3Value(Toplevel* toplevel, Atom value, std::string* bytes) {
    // Collected objects only inside the guarded frame; the stack holds the byte array.
    ByteArrayObject* out = nullptr;
    const bool written = PlayerZvmCore::Guarded(
        toplevel->core(),
        [&] {
            out = NewBytes(toplevel);
            AmfWriter writer(&out->data(), toplevel);
            writer.writeAtom(value);
        },
        [](Exception*) { PlayerTrace("SharedObject: a value does not write as AMF3\n"); });
    if (!written) return false;
    const ByteArrayData& data = out->data();
    bytes->assign(reinterpret_cast<const char*>(data.bytes()), data.length());
    return true;
}

Atom DecodeScriptAmf3Value(Toplevel* toplevel, const std::string& bytes) {
    Atom value = kUndefinedAtom;
    PlayerZvmCore::Guarded(
        toplevel->core(),
        [&] {
            value = ReadScriptAmf3Value(toplevel, reinterpret_cast<const uint8_t*>(bytes.data()),
                                        static_cast<uint32_t>(bytes.size()));
        },
        [&](Exception*) {
            PlayerTrace("SharedObject: an AMF3 value of the server does not decode\n");
            value = kUndefinedAtom;
        });
    return value;
}

Atom ReadScriptAmf3Value(Toplevel* toplevel, const uint8_t* bytes, uint32_t length) {
    ByteArrayObject* in = NewBytes(toplevel);
    ByteArrayData& data = in->data();
    data.write(bytes, length);
    data.setPosition(0);
    AmfReader reader(&data, toplevel);
    return reader.readAtom();
}
