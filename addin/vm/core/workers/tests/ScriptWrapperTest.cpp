// The script objects of the worker classes in a world with a toplevel: Mutex and Condition
// wrappers over their shared states, the toplevel's worker host and wrapper table, a condition's
// hold on its mutex's wrapper, the Mutex finalizer, and the Worker object over an isolate.

#include <vector>

#include "WorkerFixture.h"
#include "vm/core/AbcPool.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/NativeLibrary.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/workers/ConditionClass.h"
#include "vm/core/workers/MutexClass.h"
#include "vm/core/workers/ToplevelWorkerHost.h"
#include "vm/core/workers/WorkerScriptObject.h"

namespace {

constexpr uint32_t kWorkerStandIn = 34;

// The test library's natives with the worker classes native too.
const NativeLibrary& workerNatives() {
    static const std::vector<NativeClassDescriptor> classes = [] {
        std::vector<NativeClassDescriptor> t;
        for (const NativeClassDescriptor* d = testBuiltinClasses(); d->classIndex != -1; ++d) t.push_back(*d);
        auto add = [&](int32_t index, NativeClassDescriptor::CreateClassClosure create, size_t instanceSize) {
            NativeClassDescriptor d;
            d.createClassClosure = create;
            d.classIndex = index;
            if (create != nullptr)
                d.classSize = d.classSlotOffset = static_cast<uint16_t>((sizeof(ClassClosure) + 7) & ~size_t{7});
            d.instanceSize = d.instanceSlotOffset = static_cast<uint16_t>((instanceSize + 7) & ~size_t{7});
            t.push_back(d);
        };
        // The player's Worker class stands at the first empty index: instances of Worker's size.
        add(kWorkerStandIn, nullptr, sizeof(WorkerScriptObject));
        add(Toplevel::kMutexClassIndex, &MutexClass::create, sizeof(MutexScriptObject));
        add(Toplevel::kConditionClassIndex, &ConditionClass::create, sizeof(ConditionScriptObject));
        t.push_back(NativeClassDescriptor{});
        return t;
    }();
    static const NativeLibrary library = [] {
        NativeLibrary natives = testBuiltinNatives();
        natives.classes = classes.data();
        return natives;
    }();
    return library;
}

class ScriptWrapperTest : public WorkerFixture {
protected:
    void SetUp() override {
        WorkerFixture::SetUp();
        m_root = std::make_unique<zvm::GCRoot>(&main->gc, m_kept, sizeof m_kept);
        main->core->defaultApiVersion = ZvmCore::kUnversioned;
        m_model = std::make_unique<TraitsTypeModel>(core());
        manager = new TestExecutionManager(core());
        first = boot();
        second = boot();
    }
    void TearDown() override {
        for (zvm::RCObject* o : m_counted) o->decrementRef();
        m_root.reset();
        m_model.reset();
        WorkerFixture::TearDown();
    }
    Toplevel* boot() {
        Domain* domain = keep(Domain::newDomain(core(), nullptr));
        TestWorld world = bootTestToplevel(core(), domain, manager, &workerNatives());
        keep(world.builtins);
        keep(world.env);
        keep(world.script);
        return keep(world.toplevel);
    }
    template <class T>
    T* keep(T* object) {
        if constexpr (std::is_base_of_v<zvm::RCObject, T>) {
            object->incrementRef();
            m_counted.push_back(object);
        }
        for (void*& slot : m_kept) {
            if (slot == nullptr) {
                slot = object;
                return object;
            }
        }
        ADD_FAILURE() << "too many kept objects";
        return object;
    }
    // What the script constructors make: the class's instance, then the constructor's native.
    MutexScriptObject* newMutex(Toplevel* top) {
        ClassClosure* cls = top->getBuiltinClass(Toplevel::kMutexClassIndex);
        auto* mutex = keep(static_cast<MutexScriptObject*>(cls->constructNoArgs()));
        mutex->ctor();
        return mutex;
    }
    ConditionScriptObject* newCondition(Toplevel* top, Atom mutex) {
        ClassClosure* cls = top->getBuiltinClass(Toplevel::kConditionClassIndex);
        auto* condition = keep(static_cast<ConditionScriptObject*>(cls->constructNoArgs()));
        condition->ctor(mutex);
        return condition;
    }
    int64_t code(int32_t classIndex, int32_t id) { return errorCode(classIndex, id); }

    TestExecutionManager* manager = nullptr;
    Toplevel* first = nullptr;
    Toplevel* second = nullptr;

private:
    void* m_kept[64] = {};
    std::vector<zvm::RCObject*> m_counted;
    std::unique_ptr<zvm::GCRoot> m_root;
    std::unique_ptr<TraitsTypeModel> m_model;
};

TEST_F(ScriptWrapperTest, MutexAndConditionObjectsRunTheirNativesInTheirWorld) {
    MutexScriptObject* mutex = newMutex(first);
    WorkerHost& host = workerHostOf(first);
    EXPECT_EQ(&workerHostOf(first), &host);
    EXPECT_NE(&workerHostOf(second), &host);
    EXPECT_TRUE(static_cast<MutexClass*>(first->getBuiltinClass(Toplevel::kMutexClassIndex))->get_isSupported());
    // The constructor made the object its world's wrapper of the new state.
    EXPECT_EQ(host.asMutex(mutex->toAtom()), &mutex->native());
    EXPECT_EQ(host.findWrapper(mutex->native().state()), mutex->toAtom());
    EXPECT_EQ(workerHostOf(second).findWrapper(mutex->native().state()), kEmptyAtom);

    mutex->lock();
    EXPECT_TRUE(mutex->tryLock());
    mutex->unlock();
    mutex->unlock();
    EXPECT_EQ(catchThrown(core(), [&] { mutex->unlock(); }).code, code(kIllegalOperationErrorClassIndex, 1514));

    ConditionScriptObject* condition = newCondition(first, mutex->toAtom());
    EXPECT_EQ(condition->get_mutex(), mutex->toAtom());
    EXPECT_EQ(host.asCondition(condition->toAtom()), &condition->native());
    EXPECT_EQ(host.asMutex(condition->toAtom()), nullptr);
    struct Row {
        const char* what;
        std::function<void()> op;
        int64_t expected;
    } rows[] = {
        {"Condition(null)", [&] { newCondition(first, kNullAtom); }, code(kArgumentErrorClassIndex, 2007)},
        {"Condition(a condition)", [&] { newCondition(first, condition->toAtom()); },
         code(kArgumentErrorClassIndex, 2007)},
        {"wait without the mutex", [&] { condition->wait(0); }, code(kIllegalOperationErrorClassIndex, 1518)},
        {"notify without the mutex", [&] { condition->notify(); }, code(kIllegalOperationErrorClassIndex, 1516)},
    };
    for (const Row& r : rows) EXPECT_EQ(catchThrown(core(), r.op).code, r.expected) << r.what;
    mutex->lock();
    EXPECT_TRUE(condition->wait(0));
    condition->notifyAll();
    mutex->unlock();
}

// A state that arrives in another world gets a wrapper of that world; a condition's mutex
// wrapper is made on first use and then held by the condition, so it is the same object however
// often the collector runs in between.
TEST_F(ScriptWrapperTest, ArrivingStatesGetOneWrapperPerWorldAndAConditionHoldsItsMutex) {
    MutexScriptObject* mutex = newMutex(first);
    ConditionScriptObject* condition = newCondition(first, mutex->toAtom());
    WorkerHost& there = workerHostOf(second);
    Atom arrived = there.newConditionWrapper(condition->native().state());
    auto* copy = dynamic_cast<ConditionScriptObject*>(static_cast<ZvmObject*>(atomPtr(arrived)));
    ASSERT_NE(copy, nullptr);
    keep(copy);
    EXPECT_EQ(copy->toplevel(), second);
    EXPECT_EQ(there.findWrapper(condition->native().state()), arrived);
    Atom mutexThere = copy->get_mutex();
    EXPECT_NE(mutexThere, mutex->toAtom());
    EXPECT_EQ(there.asMutex(mutexThere)->state(), mutex->native().state());
    for (int i = 0; i < 3; ++i) main->gc.collect();
    EXPECT_EQ(copy->get_mutex(), mutexThere);
    EXPECT_EQ(there.findWrapper(mutex->native().state()), mutexThere);
}

// Made in a frame of its own, so no stale copy of its address stays on the test's stack.
[[gnu::noinline]] FixedHeapRef<MutexObject::State> lockedAndDropped(ClassClosure* mutexClass) {
    auto* mutex = static_cast<MutexScriptObject*>(mutexClass->constructNoArgs());
    mutex->ctor();
    mutex->lock();
    mutex->lock();
    return FixedHeapRef<MutexObject::State>(mutex->native().state());
}

TEST_F(ScriptWrapperTest, ACollectedMutexReleasesTheHoldsOfItsThread) {
    FixedHeapRef<MutexObject::State> state = lockedAndDropped(first->getBuiltinClass(Toplevel::kMutexClassIndex));
    EXPECT_TRUE(state->isLocked());
    for (int i = 0; i < 4 && state->isLocked(); ++i) main->gc.collect(false, true);
    EXPECT_FALSE(state->isLocked());
}

TEST_F(ScriptWrapperTest, AWorkerObjectStandsForItsIsolate) {
    ClassClosure* plainClass = first->getBuiltinClass(kWorkerStandIn);
    auto* worker = keep(static_cast<WorkerScriptObject*>(WorkerScriptObject::createInstanceProc(plainClass)));
    auto text = [](String* s) {
        std::string out;
        for (int32_t i = 0; i < s->length(); ++i) out.push_back(static_cast<char>(s->charAt(i)));
        return out;
    };
    EXPECT_EQ(text(worker->get_state()), "aborted");
    EXPECT_FALSE(worker->terminate());
    TestIsolate* isolate = newWorker();
    worker->attach(isolate);
    EXPECT_EQ(worker->isolate(), isolate);
    EXPECT_EQ(workerHostOf(first).findWrapper(isolate), worker->toAtom());
    EXPECT_EQ(text(worker->get_state()), "new");
    EXPECT_FALSE(worker->get_isPrimordial());
    // A worker that never started is not stopped by terminate.
    EXPECT_FALSE(worker->terminate());
    EXPECT_EQ(isolate->aggregate()->queryState(isolate), Isolate::kNew);
    stop(isolate);
}

}  // namespace
