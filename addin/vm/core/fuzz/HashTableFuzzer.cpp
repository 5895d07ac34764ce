// Embedded hash table operations from the input, checked against std::unordered_map: each pair
// of bytes is an operation (add, remove, hide, show, rehash, collect) and a key (int or string).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "FuzzCore.h"
#include "vm/core/EmbeddedHashTable.h"
#include "vm/core/String.h"
#include "vm/memory/GCRoot.h"

namespace {

void run(ZvmCore* core, const uint8_t* data, size_t size) {
    zvm::GC* gc = core->gc();
    auto* heap = new (gc) HeapHashTable(static_cast<int32_t>(data[0] % 16), (data[0] & 0x80) != 0);
    void* held = heap;
    zvm::GCRoot root(gc, &held, sizeof held);
    EmbeddedHashTable& t = heap->table();
    const bool dontEnum = t.dontEnum();
    Atom strings[64];
    for (int i = 0; i < 64; ++i) {
        String* s = core->newStringLatin1(("k" + std::to_string(i)).c_str());
        s->incrementRef();
        strings[i] = s->toAtom();
    }
    zvm::GCRoot stringsRoot(gc, strings, sizeof strings);
    std::unordered_map<Atom, std::pair<int32_t, bool>> model;
    for (size_t i = 1; i + 1 < size; i += 2) {
        uint8_t op = data[i], k = data[i + 1];
        Atom key = (k & 0x80) != 0 ? strings[k & 63] : ZvmCore::intToAtom(static_cast<int32_t>(k) * 977 - 30000);
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
            t.add(key, ZvmCore::intToAtom(op));
            model[key].first = op;
            break;
        case 3:
            if (t.remove(key) != (model.count(key) != 0 ? ZvmCore::intToAtom(model[key].first) : kUndefinedAtom)) {
                std::abort();
            }
            model.erase(key);
            break;
        case 4:
        case 5:
            t.setPropertyIsEnumerable(key, op % 8 == 5);
            if (dontEnum && model.count(key) != 0) model[key].second = op % 8 == 4;
            break;
        case 6: t.rehash(); break;
        case 7: gc->collect(false, true); break;
        }
    }
    size_t visible = 0;
    for (auto& [key, entry] : model) {
        int32_t at = t.find(key);
        if (at < 0 || (t.atoms()[at] & ~Atom{1}) != key || t.atoms()[at + 1] != ZvmCore::intToAtom(entry.first)) {
            std::abort();
        }
        if (t.propertyIsEnumerable(key) == entry.second) std::abort();
        if (!entry.second) ++visible;
    }
    size_t enumerated = 0;
    for (int32_t i = t.nextNameIndex(0); i != 0; i = t.nextNameIndex(i)) {
        if (model.count(t.keyAt(i)) == 0) std::abort();
        ++enumerated;
    }
    if (enumerated != visible) std::abort();
    for (Atom& s : strings) {
        static_cast<String*>(atomPtr(s))->decrementRef();
        s = kEmptyAtom;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    withFuzzCore([&](ZvmCore* core) { run(core, data, size); });
    return 0;
}
