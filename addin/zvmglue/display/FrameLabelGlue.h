#pragma once
// FrameLabel's native side: the label's text and frame number, set once by the constructor.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class FrameLabelObject final : public EventDispatcherObject {
public:
    FrameLabelObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}

    // The counted member lets go of a name it replaces.
    void Construct(String* name, int32_t frame) {
        m_name = name;
        m_frame = frame;
    }
    String* name() const { return m_name; }
    int32_t frame() const { return m_frame; }

private:
#define FRAME_LABEL_OBJECT_FIELDS(F)                                                                                   \
    F(int32_t, m_frame)                                                                                                \
    F(zvm::RCMember<String>, m_name)
    ZVM_GC_FIELDS(EventDispatcherObject, FRAME_LABEL_OBJECT_FIELDS)
};

class FrameLabelClass final : public ClassClosure {
public:
    explicit FrameLabelClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
