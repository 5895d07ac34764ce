#pragma once
// The text event's native side: the key record of the keyboard or input-method event that raised
// a "textInput", which clone() hands on to the copy.

#include <memory>

#include "core/PlatformKeyEvent.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class TextEventObject final : public EventObject {
public:
    TextEventObject(VTable* vtable, ZvmObject* delegate) : EventObject(vtable, delegate) {}

    // Null for an event script made; the record is system memory the event owns.
    const PlatformKeyEvent* nativeRecord() const { return m_nativeRecord.get(); }
    // A copy of record becomes the event's; an existing record is an assertion and is replaced.
    void SetNativeRecord(const PlatformKeyEvent& record);

private:
    std::unique_ptr<PlatformKeyEvent> m_nativeRecord;
};

class TextEventClass final : public ClassClosure {
public:
    explicit TextEventClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
