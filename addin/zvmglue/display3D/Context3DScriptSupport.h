#pragma once
// What the GPU API's script natives share: the toplevel that raises the core's errors as script
// errors, the string tables' lookup, and the steps every resource creator and upload takes.
// Script errors leave by longjmp: nothing here owns memory across a throw.

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/Bitmap3D/Context3D.h"
#include "core/Bitmap3D/Context3DResource.h"
#include "core/Bitmap3D/ShaderErrorContext.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"

class ScriptObject;

namespace display3d {

constexpr int32_t kNullArgument = 2007, kBadEnumeration = 2008, kLimitReached = 3691, kDisposed = 3694;

inline Toplevel* Top(ZvmCore* core) { return PlayerCoreOf(core)->toplevel(); }

[[noreturn]] inline void ThrowArgument(ZvmCore* core, int32_t id) { Top(core)->throwArgumentErrorId(id); }

inline void CheckNull(ZvmCore* core, const void* value, const char* name) {
    if (value == nullptr) Top(core)->throwTypeErrorNamed(kNullArgument, name);
}

struct Entry {
    const char* text;
    int32_t value;
};

// The table's code for the text; null is TypeError 2007 and a text outside it ArgumentError 2008.
inline int32_t Lookup(ZvmCore* core, const Entry* table, String* text, const char* name) {
    CheckNull(core, text, name);
    for (const Entry* row = table; row->text != nullptr; ++row)
        if (text->equalsLatin1(row->text)) return row->value;
    Top(core)->throwArgumentErrorNamed(kBadEnumeration, name);
}

// The core's errors through the script toplevel.
class ScriptContext3DToplevel final : public Context3DToplevel, public ShaderErrorCore {
public:
    explicit ScriptContext3DToplevel(ZvmCore* core) : m_core(core) {}
    void ThrowRangeError(int32_t id) override { Top(m_core)->throwRangeError(id); }
    void ThrowError(int32_t id) override { Top(m_core)->throwError(id); }
    PlayerTelemetry* Telemetry() const override { return PlayerCoreOf(m_core)->playerTelemetry(); }
    void ThrowErrorWithArguments(bool rangeError, int32_t id, const int32_t* arguments, int32_t count) override {
        String* texts[3] = {};
        for (int32_t i = 0; i < std::min(count, 3); ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", arguments[i]);
            texts[i] = m_core->newStringLatin1(text);
        }
        Top(m_core)->throwErrorOfClass(rangeError ? Toplevel::kRangeErrorClassIndex : Toplevel::kErrorClassIndex, id,
                                       texts[0], texts[1], texts[2]);
    }
    // Kept until the caller has let go of what it holds, then raised by RaisePending.
    void ThrowShaderError(const ShaderErrorContext& error) override {
        m_pendingId = error.id;
        m_pendingArguments = error.Arguments();
    }
    void RaisePending() {
        if (m_pendingId == 0) return;
        String* texts[3] = {};
        for (int32_t i = 0; i < std::min(m_pendingArguments.count, 3); ++i)
            texts[i] = m_core->newStringUTF8(m_pendingArguments.text[i]);
        Top(m_core)->throwErrorOfClass(Toplevel::kErrorClassIndex, m_pendingId, texts[0], texts[1], texts[2]);
    }

private:
    ZvmCore* m_core;
    int32_t m_pendingId = 0;
    ShaderErrorArguments m_pendingArguments;
};

// The core context of a Context3D; a disposed one raises Error 3694.
Context3D* LiveContext(ZvmCore* core, ScriptObject* self);

// Waits for the render thread and reserves the resource against the context's limits (Error 3691).
inline void Reserve(ZvmCore* core, Context3D* context, int32_t kind, uint64_t bytes) {
    context->Flush();
    if (!context->ReserveResource(kind, bytes)) Top(core)->throwError(kLimitReached);
}

// A new script object of the player class.
template <class Object>
Object* NewObject(ZvmCore* core, uint32_t classId) {
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(classId);
    Atom argv[1] = {cls->toAtom()};
    return reinterpret_cast<Object*>(atomPtr(cls->construct(0, argv)));
}

// Waits until no queued command names the resource and stamps it as changed.
inline void PrepareWrite(Context3DResource* resource) {
    resource->SyncForWrite();
    resource->RenewUID();
}

}  // namespace display3d
