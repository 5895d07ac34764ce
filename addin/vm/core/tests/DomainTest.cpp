// Application domains and their environments: base chains, tables kept apart between sibling
// domains, weakly held applied vector classes, the domain-memory protocol with a provider that
// resizes or refuses, the guard that stops the process, and the live-environment list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreFixture.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/DomainMemoryProvider.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Namespace.h"

namespace {

// A byte array with a buffer of its own that reports it to its subscribers.
class TestByteArray : public DomainMemoryProvider {
public:
    explicit TestByteArray(uint32_t size, bool refuse = false) : m_bytes(size), m_refuse(refuse) {}
    bool addSubscriber(DomainEnv* env) override {
        if (m_refuse) return false;
        m_subscribers.push_back(env);
        env->notifyMemoryChanged(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
        return true;
    }
    void removeSubscriber(DomainEnv* env) override { std::erase(m_subscribers, env); }
    void resize(uint32_t size) {
        m_bytes.resize(size);
        for (DomainEnv* env : m_subscribers) env->notifyMemoryChanged(m_bytes.data(), size);
    }
    uint8_t* data() { return m_bytes.data(); }
    size_t subscribers() const { return m_subscribers.size(); }

private:
    std::vector<uint8_t> m_bytes;
    std::vector<DomainEnv*> m_subscribers;
    bool m_refuse;
};

class RecordingSink : public CoreTelemetrySink {
public:
    bool isActive() const override { return true; }
    void recordText(const char* name, const char* utf8) override { records.push_back(std::string(name) + "=" + utf8); }
    std::vector<std::string> records;
};

class DomainTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        m_root = std::make_unique<HeldRoot>(gc(), &m_held);
    }
    void TearDown() override {
        for (void* p : m_counted) static_cast<zvm::RCObject*>(p)->decrementRef();
        m_root.reset();
        CoreFixture::TearDown();
    }
    template <class T>
    T* hold(T* object) {
        m_held.push_back(object);
        return object;
    }
    template <class T>
    T* holdCounted(T* object) {
        object->incrementRef();
        m_counted.push_back(object);
        return hold(object);
    }
    // The class objects come with the builtin classes; any collected object stands in here.
    ClassClosure* classStandIn() { return reinterpret_cast<ClassClosure*>(new (gc()) MethodInfo); }

private:
    struct HeldRoot : zvm::GCRoot {
        HeldRoot(zvm::GC* gc, std::vector<void*>* held) : zvm::GCRoot(gc, zvm::GCExactRoot{}), held(held) {}
        bool trace(zvm::GC* gc, size_t) override {
            for (void* p : *held) gc->markItem(p);
            return false;
        }
        std::vector<void*>* held;
    };
    std::vector<void*> m_held;
    std::vector<void*> m_counted;
    std::unique_ptr<HeldRoot> m_root;
};

}  // namespace

TEST_F(DomainTest, BaseChainsAndSiblingTablesApart) {
    Domain* root = hold(Domain::newDomain(core(), nullptr));
    Domain* left = hold(Domain::newDomain(core(), root));
    Domain* right = hold(Domain::newDomain(core(), root));
    Domain* leaf = hold(Domain::newDomain(core(), left));
    EXPECT_EQ(root->baseCount(), 1u);
    EXPECT_EQ(root->base(0), root);
    ASSERT_EQ(leaf->baseCount(), 3u);
    EXPECT_EQ(leaf->base(0), leaf);
    EXPECT_EQ(leaf->base(1), left);
    EXPECT_EQ(leaf->base(2), root);
    EXPECT_EQ(left->namedTraits()->capacity(), 8u);

    String* name = keep(core()->internString(latin1("main")));
    Namespace* pub = core()->publicNamespace();
    auto* leftScript = new (gc()) MethodInfo;
    left->namedScripts()->add(name, pub, leftScript);
    auto* rightScript = new (gc()) MethodInfo;
    right->namedScripts()->add(name, pub, rightScript);
    gc()->collect();
    gc()->collect();
    EXPECT_EQ(left->namedScripts()->get(name, pub), leftScript);
    EXPECT_EQ(right->namedScripts()->get(name, pub), rightScript);
    EXPECT_EQ(root->namedScripts()->get(name, pub), nullptr);
}

// In frames of their own so that no stack word keeps the vector class.
[[gnu::noinline]] static void addVectorClass(Domain* domain, ClassClosure* element, zvm::GC* gc) {
    auto* vector = reinterpret_cast<ClassClosure*>(new (gc) MethodInfo);
    domain->addParameterizedType(element, vector);
    domain->addParameterizedType(nullptr, vector);
    domain->addParameterizedType(element, nullptr);
    EXPECT_EQ(domain->getParameterizedType(element), vector);
    EXPECT_EQ(domain->getParameterizedType(nullptr), nullptr);
}
[[gnu::noinline]] static bool vectorClassGone(Domain* domain, ClassClosure* element) {
    return domain->getParameterizedType(element) == nullptr;
}

TEST_F(DomainTest, AppliedVectorClassesAreHeldWeakly) {
    Domain* domain = hold(Domain::newDomain(core(), nullptr));
    ClassClosure* element = hold(classStandIn());
    addVectorClass(domain, element, gc());
    for (int i = 0; i < 4 && !vectorClassGone(domain, element); ++i) gc()->collect();
    EXPECT_TRUE(vectorClassGone(domain, element));
    // Made anew on the next request.
    ClassClosure* again = hold(classStandIn());
    domain->addParameterizedType(element, again);
    EXPECT_EQ(domain->getParameterizedType(element), again);
}

TEST_F(DomainTest, DomainMemoryFollowsItsProvider) {
    RecordingSink sink;
    core()->setTelemetrySink(&sink);
    Domain* domain = hold(Domain::newDomain(core(), nullptr));
    DomainEnv* env = hold(DomainEnv::newDomainEnv(core(), domain, nullptr));
    uint8_t* defaultMemory = env->memoryBase();
    EXPECT_EQ(env->memorySize(), DomainEnv::kDefaultMemorySize);
    EXPECT_EQ(env->memoryProvider(), nullptr);

    auto* small = holdCounted(new (gc()) TestByteArray(100));
    EXPECT_TRUE(env->setMemoryProvider(small));
    EXPECT_EQ(env->memoryBase(), defaultMemory);  // never below 1024 bytes
    EXPECT_EQ(env->memorySize(), 1024u);

    auto* large = holdCounted(new (gc()) TestByteArray(4096));
    EXPECT_TRUE(env->setMemoryProvider(large));
    EXPECT_EQ(small->subscribers(), 0u);
    EXPECT_EQ(env->memoryBase(), large->data());
    EXPECT_EQ(env->memorySize(), 4096u);
    large->resize(8192);
    EXPECT_EQ(env->memoryBase(), large->data());
    EXPECT_EQ(env->memorySize(), 8192u);
    EXPECT_EQ(sink.records.back(), ".mem.bytearray.vomrak=8");

    auto* refusing = holdCounted(new (gc()) TestByteArray(4096, true));
    EXPECT_FALSE(env->setMemoryProvider(refusing));
    EXPECT_EQ(env->memoryProvider(), large);
    EXPECT_EQ(env->memorySize(), 8192u);

    gc()->collect();
    EXPECT_TRUE(env->setMemoryProvider(nullptr));
    EXPECT_EQ(large->subscribers(), 0u);
    EXPECT_EQ(env->memoryBase(), defaultMemory);
    EXPECT_EQ(env->memorySize(), 1024u);
    core()->setTelemetrySink(nullptr);
}

TEST_F(DomainTest, EnvironmentsFindTheirToplevelAndJoinTheLiveList) {
    Domain* domain = hold(Domain::newDomain(core(), nullptr));
    uint32_t before = core()->domainEnvs().length();
    DomainEnv* parent = hold(DomainEnv::newDomainEnv(core(), domain, nullptr));
    DomainEnv* child = hold(DomainEnv::newDomainEnv(core(), domain, parent));
    EXPECT_EQ(core()->domainEnvs().length(), before + 2);
    EXPECT_EQ(child->baseCount(), 2u);
    EXPECT_EQ(child->base(1), parent);
    EXPECT_EQ(child->toplevel(), nullptr);
    // The toplevel comes with the builtin classes; any collected object stands in here.
    auto* toplevel = reinterpret_cast<Toplevel*>(hold(new (gc()) MethodInfo));
    parent->setToplevel(toplevel);
    EXPECT_EQ(child->toplevel(), toplevel);
    EXPECT_EQ(parent->toplevel(), toplevel);
    gc()->collect();
    EXPECT_EQ(core()->domainEnvs().get(before + 1), child);
}

TEST_F(DomainTest, CorruptedGuardStopsTheProcess) {
    Domain* domain = hold(Domain::newDomain(core(), nullptr));
    DomainEnv* env = hold(DomainEnv::newDomainEnv(core(), domain, nullptr));
    env->corruptGuardForTesting();
    EXPECT_DEATH(env->memorySize(), "domain memory bookkeeping is corrupted");
}
