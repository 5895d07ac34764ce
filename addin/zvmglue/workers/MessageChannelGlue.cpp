// MessageChannel's natives: one world's wrapper of a channel between two workers, its sending,
// receiving and closing, and the events its listener posts to the wrapper's own world.
#include "zvmglue/workers/MessageChannelGlue.h"

#include "core/PlayerHost/CoreGlobals.h"
#include "vm/core/Exception.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/workers/Aggregate.h"
#include "vm/core/workers/ToplevelWorkerHost.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/workers/ZorvelRuntimeIsolate.h"
#include "zvmglueNatives.h"

namespace {

constexpr const char* kChannelMessageType = "channelMessage";
constexpr const char* kChannelStateType = "channelState";
constexpr const char* kStateNames[] = {"open", "closing", "closed"};

MessageChannelObject* asChannel(ScriptObject* self) { return reinterpret_cast<MessageChannelObject*>(self); }

ZorvelRuntimeIsolate* worldIsolate(ZvmObject* object) {
    return zvmglue::WorkerGroupOf(PlayerCoreOf(object->core())).isolate();
}

}  // namespace

// Runs on the thread that changed the channel, with its lock held: it only posts to the
// wrapper's world, which looks its wrapper up again when the event runs.
class MessageChannelObject::Listener final : public ChannelListener {
public:
    Listener(ZorvelRuntimeIsolate* world, WorkerChannel* channel) : m_world(world), m_channel(channel) {}
    void stateChanged(int32_t) override {
        if (m_stateListened.load()) m_world->PostChannelEvent(m_channel, false);
    }
    void messageSent() override { m_world->PostChannelEvent(m_channel, true); }
    void setStateListened(bool on) { m_stateListened.store(on); }

private:
    FixedHeapRef<ZorvelRuntimeIsolate> m_world;
    WorkerChannel* m_channel;
    std::atomic<bool> m_stateListened{false};
};

MessageChannelObject::MessageChannelObject(VTable* vtable, ZvmObject* delegate)
    : EventDispatcherObject(vtable, delegate) {}

MessageChannelObject::~MessageChannelObject() {
    if (!m_channel) return;
    if (m_listener != nullptr) m_channel->removeListener(m_listener.get());
    m_channel->close();
}

void MessageChannelObject::Bind(WorkerChannel* channel) {
    m_channel = FixedHeapRef<WorkerChannel>(channel);
    ZorvelRuntimeIsolate* world = worldIsolate(this);
    m_isSender = world->id() == channel->senderId();
    m_isReceiver = world->id() == channel->receiverId();
    if (m_isSender || m_isReceiver) workerHostOf(toplevel()).registerWrapper(channel, toAtom());
    m_listener = std::make_unique<Listener>(world, channel);
    channel->addListener(m_listener.get());
    m_pendingMessages = channel->queuedCount();
}

void MessageChannelObject::CheckClosed(int32_t from) {
    if (m_channel->state() < from || PlayerCoreOf(core())->tearingDown()) return;
    ZorvelRuntimeIsolate* world = worldIsolate(this);
    if (world->isPrimordial() || !world->hasFinished()) toplevel()->throwIOError(kChannelClosedError);
}

void MessageChannelObject::Send(Atom value, int32_t limit) {
    if (!m_isSender) toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kNotSenderError);
    CheckClosed(WorkerChannel::kClosing);
    // Made first: a writer error leaves the channel as it was.
    ChannelItem* item = worldIsolate(this)->makeChannelItem(workerHostOf(toplevel()), value);
    if (!m_channel->send(worldIsolate(this), item, limit)) CheckClosed(WorkerChannel::kClosing);
}

Atom MessageChannelObject::Receive(bool block) {
    if (!m_isReceiver) toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kNotReceiverError);
    CheckClosed(WorkerChannel::kClosed);
    ChannelItem* item = nullptr;
    if (!m_channel->receive(worldIsolate(this), block, &item)) {
        if (block) CheckClosed(WorkerChannel::kClosed);
        return kUndefinedAtom;
    }
    if (item == nullptr) return kUndefinedAtom;
    // The item goes before a reader error is thrown on past this frame.
    WorkerHost& host = workerHostOf(toplevel());
    Atom result = kUndefinedAtom;
    Exception* failure = nullptr;
    PlayerZvmCore::Guarded(
        PlayerCoreOf(core()), [&] { result = item->getAtom(host); }, [&](Exception* e) { failure = e; });
    delete item;
    if (failure != nullptr) core()->throwException(failure);
    return result;
}

void MessageChannelObject::Close() {
    if (m_channel) m_channel->close();
}

void MessageChannelObject::DeliverStateEvent() {
    const int32_t state = m_channel->state();
    if (state == m_lastState) return;
    m_lastState = state;
    DispatchSimpleEvent(core()->internConstantString(kChannelStateType), false, false);
}

void MessageChannelObject::DeliverMessageEvent() {
    if (!m_hasMessageListener) {
        ++m_pendingMessages;
        return;
    }
    m_pendingMessages = 0;
    DispatchSimpleEvent(core()->internConstantString(kChannelMessageType), false, false);
}

void MessageChannelObject::ListenerAdded(String* type) {
    if (type == core()->internConstantString(kChannelStateType)) {
        m_hasStateListener = true;
        if (m_listener != nullptr) m_listener->setStateListened(true);
    }
    if (type != core()->internConstantString(kChannelMessageType)) return;
    m_hasMessageListener = true;
    // What arrived while nobody listened is told now, once a message.
    while (m_pendingMessages > 0) {
        --m_pendingMessages;
        DispatchSimpleEvent(type, false, false);
    }
}

void MessageChannelObject::ListenerRemoved(String* type) {
    if (type == core()->internConstantString(kChannelStateType)) {
        m_hasStateListener = false;
        if (m_listener != nullptr) m_listener->setStateListened(false);
    }
    if (type == core()->internConstantString(kChannelMessageType)) m_hasMessageListener = false;
}

MessageChannelClass::MessageChannelClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* MessageChannelClass::create(VTable* cvtable) { return createNative<MessageChannelClass>(cvtable); }

ZvmObject* MessageChannelClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<MessageChannelObject>(cls);
}

namespace zvmglue {

int64_t NextChannelId() { return CoreGlobals::NextMessageChannelId(); }

Atom ChannelWrapperOf(WorkerHost& host, WorkerChannel* channel) {
    Atom found = host.findWrapper(channel);
    if (found != kEmptyAtom) return found;
    PlayerZvmCore* core = PlayerCoreOf(host.core());
    ClassClosure* cls = core->GetPlayerClass(kMessageChannelClassId);
    Atom argv[1] = {cls->toAtom()};
    auto* wrapper = static_cast<MessageChannelObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
    wrapper->Bind(channel);
    return wrapper->toAtom();
}

void MessageChannel_send(ZvmCore*, ScriptObject* self, ThunkAtom value, int32_t limit) {
    asChannel(self)->Send(value, limit);
}

bool MessageChannel_getMessageAvailable(ZvmCore*, ScriptObject* self) {
    WorkerChannel* channel = asChannel(self)->channel();
    return channel != nullptr && channel->messageAvailable();
}

ThunkAtom MessageChannel_receive(ZvmCore*, ScriptObject* self, bool block) { return asChannel(self)->Receive(block); }

void MessageChannel_close(ZvmCore*, ScriptObject* self) { asChannel(self)->Close(); }

String* MessageChannel_getState(ZvmCore* core, ScriptObject* self) {
    // One that script made itself belongs to no channel: it can carry nothing.
    WorkerChannel* channel = asChannel(self)->channel();
    return core->internConstantString(kStateNames[channel != nullptr ? channel->state() : WorkerChannel::kClosed]);
}

}  // namespace zvmglue
