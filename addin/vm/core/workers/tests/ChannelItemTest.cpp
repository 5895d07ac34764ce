// Values across workers: channel items of every kind and the shared properties of a worker.
#include "WorkerFixture.h"

#include <cmath>
#include <cstring>

#include "vm/core/String.h"
#include "vm/core/workers/ChannelItem.h"
#include "vm/core/workers/Worker.h"

namespace {

class ChannelItemTest : public WorkerFixture {
protected:
    // Sends value from one world to another (both on the main engine) through a shared
    // property of a worker.
    Atom send(Atom value, WorkerHost& sender, WorkerHost& receiver) {
        Worker target(worker());
        target.setSharedProperty(sender, name("p"), value);
        return target.getSharedProperty(receiver, name("p"));
    }
    Atom roundTrip(Atom value, WorkerHost& receiver) { return send(value, host(), receiver); }
    TestIsolate* worker() {
        if (m_worker == nullptr) m_worker = newWorker();
        return m_worker;
    }
    String* name(const char* text) { return String::createUTF8(core(), text); }
    Atom string(const char* text) { return name(text)->toAtom(); }

private:
    TestIsolate* m_worker = nullptr;
};

TEST_F(ChannelItemTest, PrimitivesArriveAsTheSameValues) {
    TestWorkerHost receiver(core());
    const struct {
        const char* what;
        Atom sent;
        Atom expected;
    } cases[] = {
        {"an integer", intToAtomFast(-17), intToAtomFast(-17)},
        {"a wide integer", intToAtomFast(int64_t{1} << 40), intToAtomFast(int64_t{1} << 40)},
        {"true", kTrueAtom, kTrueAtom},
        {"false", kFalseAtom, kFalseAtom},
        {"null", kNullAtom, kNullAtom},
    };
    for (const auto& c : cases) EXPECT_EQ(roundTrip(c.sent, receiver), c.expected) << c.what;
    // A double item of 3.0 (a boxed double that the sender had) arrives as the integer 3.
    DoubleItem three(3.0);
    EXPECT_EQ(three.getAtom(receiver), intToAtomFast(3));
    const Atom half = roundTrip(core()->doubleToAtom(0.5), receiver);
    ASSERT_EQ(atomKind(half), kDoubleType);
    EXPECT_EQ(ZvmCore::atomToDouble(half), 0.5);
    const Atom nan = roundTrip(core()->doubleToAtom(std::nan("")), receiver);
    EXPECT_TRUE(std::isnan(ZvmCore::atomToDouble(nan)));
}

TEST_F(ChannelItemTest, StringsArriveEqualAndEachReadIsFresh) {
    TestWorkerHost receiver(core());
    Worker target(worker());
    target.setSharedProperty(host(), name("text"), string("h\xC3\xA9llo \xF0\x9F\x98\x80"));
    const Atom first = target.getSharedProperty(receiver, name("text"));
    const Atom second = target.getSharedProperty(receiver, name("text"));
    ASSERT_EQ(atomKind(first), kStringType);
    EXPECT_TRUE(static_cast<String*>(atomPtr(first))->equals(*name("h\xC3\xA9llo \xF0\x9F\x98\x80")));
    EXPECT_NE(first, second);
    EXPECT_TRUE(static_cast<String*>(atomPtr(second))->equals(*static_cast<String*>(atomPtr(first))));
    target.setSharedProperty(host(), name("empty"), string(""));
    const Atom empty = target.getSharedProperty(receiver, name("empty"));
    EXPECT_EQ(static_cast<String*>(atomPtr(empty))->length(), 0);
}

TEST_F(ChannelItemTest, UndefinedRemovesAPropertyAndNamesAreExactBytes) {
    Worker target(worker());
    target.setSharedProperty(host(), name("key"), intToAtomFast(5));
    EXPECT_EQ(target.getSharedProperty(host(), name("Key")), kUndefinedAtom);
    EXPECT_EQ(target.getSharedProperty(host(), name("key")), intToAtomFast(5));
    target.setSharedProperty(host(), name("key"), kUndefinedAtom);
    EXPECT_EQ(target.getSharedProperty(host(), name("key")), kUndefinedAtom);
    EXPECT_EQ(target.getSharedProperty(host(), name("never set")), kUndefinedAtom);
    // A worker without an isolate keeps nothing.
    Worker none(nullptr);
    none.setSharedProperty(host(), name("key"), intToAtomFast(1));
    EXPECT_EQ(none.getSharedProperty(host(), name("key")), kUndefinedAtom);
}

TEST_F(ChannelItemTest, SharedObjectsComeBackAsTheOneWrapperOfEachWorld) {
    TestWorkerHost other(core());
    const Atom mutex = testHost().newMutex();
    const Atom condition = testHost().newCondition(mutex);
    for (Atom sent : {mutex, condition}) {
        const Atom there = roundTrip(sent, other);
        EXPECT_NE(there, sent);
        EXPECT_EQ(roundTrip(sent, other), there) << "read twice, one object";
        EXPECT_EQ(send(there, other, testHost()), sent) << "sent back, the very object it started from";
    }
    // A condition from another world finds that world's mutex wrapper, or makes it once.
    ConditionObject* arrived = other.asCondition(roundTrip(condition, other));
    EXPECT_EQ(arrived->mutex(other), roundTrip(mutex, other));
    TestWorkerHost third(core());
    ConditionObject* fresh = third.asCondition(roundTrip(condition, third));
    const Atom made = fresh->mutex(third);
    EXPECT_EQ(third.asMutex(made)->state(), testHost().asMutex(mutex)->state());
    EXPECT_EQ(fresh->mutex(third), made);
}

TEST_F(ChannelItemTest, ByteArraysAreCopiedUnlessShareable) {
    TestWorkerHost receiver(core());
    ByteArray* bytes = testHost().newByteArray();
    const uint8_t content[] = {9, 8, 7};
    bytes->appendBytes(content, 3);
    const Atom copied = roundTrip(TestWorkerHost::atomOf(bytes), receiver);
    ByteArrayData* copy = receiver.asByteArray(copied);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->buffer(), bytes->buffer());
    ASSERT_EQ(copy->length(), 3u);
    EXPECT_EQ(std::memcmp(copy->buffer()->data(), content, 3), 0);
    // Two reads never share bytes.
    EXPECT_NE(receiver.asByteArray(roundTrip(TestWorkerHost::atomOf(bytes), receiver))->buffer(), copy->buffer());
    bytes->setShareable(true);
    EXPECT_EQ(receiver.asByteArray(roundTrip(TestWorkerHost::atomOf(bytes), receiver))->buffer(), bytes->buffer());
}

TEST_F(ChannelItemTest, ASerialisedItemHoldsItsOwnCompleteCopy) {
    ChannelItem* item = SerialisedItem::create(host(), string("abc"));
    auto* serialised = static_cast<SerialisedItem*>(item);
    ASSERT_EQ(serialised->buffer()->length(), 5u);  // marker, length, three bytes
    EXPECT_EQ(serialised->buffer()->refCount(), 1);
    EXPECT_EQ(std::memcmp(serialised->buffer()->data(),
                          "\x06\x07"
                          "abc",
                          5),
              0);
    delete item;
}

TEST_F(ChannelItemTest, AValueTheWriterCannotCodeIsRefusedAtTheSender) {
    Worker target(worker());
    alignas(8) uint64_t dummy = 0;  // an address whose tag bits are free
    const Atom object = reinterpret_cast<Atom>(&dummy) | kObjectType;
    const Thrown thrown = catchThrown(core(), [&] { target.setSharedProperty(host(), name("o"), object); });
    EXPECT_EQ(thrown.code, errorCode(kRangeErrorClassIndex, 2006));
    EXPECT_EQ(target.getSharedProperty(host(), name("o")), kUndefinedAtom);
}

}  // namespace
