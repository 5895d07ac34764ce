#pragma once
// A script body run for many rounds in one block, with what the heap kept counted around it: tests
// of natives that must leave what they are given and make collectable.
#include <gtest/gtest.h>

#include <string>

#include "core/sdoactions/ScriptAtom.h"

namespace legacycode {

// The body, run rounds times in a loop counted in register 1.
inline std::string Rounds(const std::string& body, int rounds) {
    return "push 0\nstoreRegister 1\npop\nround:\n" + body + "push reg:1\nincrement\nstoreRegister 1\npush " +
           std::to_string(rounds) + "\nless2\nif round\n";
}

// The collector scans the stack conservatively: a word left there may still name the last object
// a test dropped, and what that object keeps then stays with it. Every other one must go.
constexpr size_t kKeptByAStaleWord = 1;

// The objects the heap holds more after the run than before it, collections having run meanwhile.
template <class Run>
size_t ObjectsKeptBy(ScriptHeap& heap, Run&& run) {
    // Small steps: the rounds collect many times.
    heap.SetMinCollectBytes(2048);
    const size_t objectsBefore = heap.ObjectCount();
    const size_t collectionsBefore = heap.Collections();
    run();
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    // What the last collection kept: the garbage made since depends on where in its cycle the run
    // ends, which moves with the objects' size.
    const size_t after = heap.ObjectsKeptByLastCollection();
    return after > objectsBefore ? after - objectsBefore : 0;
}

}  // namespace legacycode
