#include <gtest/gtest.h>

#include <vector>

#include "core/camera/ObjectHandleList.h"

namespace {

// A script object as the lists see it: its shared handle field, cleared as it goes.
struct Scripted {
    ObjectSharedHandle* handle = nullptr;
    ~Scripted() { ObjectSharedHandle::ObjectGone(&handle); }
};

TEST(ObjectHandleList, EntriesOutliveTheirObjects) {
    ObjectHandleList list;
    uint64_t backA = 1, backB = 1, ignored = 7;
    auto* a = new Scripted;
    Scripted b;
    list.Add(a, &a->handle, &backA);
    list.Add(a, &a->handle, &ignored);  // twice: one entry, the first back link
    list.Add(&b, &b.handle, &backB);
    int entries = 0;
    for (ObjectHandleEntry* e = list.head(); e != nullptr; e = e->next) ++entries;
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(a->handle->count, 2);
    ObjectSharedHandle* handleOfA = a->handle;
    delete a;
    // The entry stays and resolves to null; the handle lives on with the entry's reference.
    EXPECT_EQ(handleOfA->count, 1);
    EXPECT_EQ(ObjectHandleList::GetObject(list.head()->next), nullptr);
    EXPECT_EQ(ObjectHandleList::GetObject(list.head()), &b);
    Scripted stranger;
    list.Remove(&stranger);
    EXPECT_EQ(backB, 1u);
    list.Remove(&b);
    EXPECT_EQ(backB, 0u);
    EXPECT_EQ(b.handle->count, 1);
    list.Clear();  // frees A's handle with its last reference (ASan sees a leak or a double free)
    EXPECT_EQ(backA, 0u);
    EXPECT_EQ(ignored, 7u);
    EXPECT_EQ(list.head(), nullptr);
}

TEST(ObjectLinkList, ClearWritesEveryBackLink) {
    ObjectLinkList list;
    int objects[3];
    uint64_t back[3] = {1, 1, 1};
    for (int i = 0; i < 3; ++i) list.Add(&objects[i], &back[i]);
    EXPECT_EQ(list.Add(&objects[1], &back[0])->backLink, &back[1]);
    EXPECT_EQ(list.head()->object, &objects[2]);
    list.Remove(&objects[1]);
    EXPECT_EQ(back[1], 0u);
    EXPECT_EQ(back[0], 1u);
    list.Clear();
    EXPECT_EQ(back[0], 0u);
    EXPECT_EQ(back[2], 0u);
    EXPECT_EQ(list.head(), nullptr);
}

}  // namespace
