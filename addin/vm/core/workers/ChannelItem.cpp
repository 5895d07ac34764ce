#include "vm/core/workers/ChannelItem.h"

#include "vm/core/ZvmCore.h"
#include "vm/core/workers/WorkerHost.h"

Atom IntegerItem::getAtom(WorkerHost&) { return intToAtomFast(m_value); }

Atom DoubleItem::getAtom(WorkerHost& host) { return host.core()->doubleToAtom(m_value); }

Atom BooleanItem::getAtom(WorkerHost&) { return m_value != 0 ? kTrueAtom : kFalseAtom; }

Atom ByteArrayItem::getAtom(WorkerHost& host) {
    return host.newByteArrayOver(m_shared ? m_buffer.get() : m_buffer->copy(), m_shared);
}

Atom MutexItem::getAtom(WorkerHost& host) {
    const Atom wrapper = host.findWrapper(m_state.get());
    return wrapper != kEmptyAtom ? wrapper : host.newMutexWrapper(m_state.get());
}

Atom ConditionItem::getAtom(WorkerHost& host) {
    const Atom wrapper = host.findWrapper(m_state.get());
    return wrapper != kEmptyAtom ? wrapper : host.newConditionWrapper(m_state.get());
}

SerialisedItem* SerialisedItem::create(WorkerHost& host, Atom value) {
    ZvmCore* core = host.core();
    auto* array = new (core->gc()) ByteArray(core);
    array->writeObject(host.toplevel(), value);
    // The sender's array is left to its collector; the item keeps the only copy.
    return new SerialisedItem(array->buffer()->copy());
}

Atom SerialisedItem::getAtom(WorkerHost& host) {
    ZvmCore* core = host.core();
    auto* array = new (core->gc()) ByteArray(core, m_buffer.get());
    return array->readObject(host.toplevel());
}
