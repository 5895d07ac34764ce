// Hash table operations from the input, checked against std::unordered_map: each pair of bytes is
// an operation and a key (int or string). Bits 4-5 of the first byte choose the table: the
// embedded one (add, remove, hide, show, rehash, collect), or a weak-key or weak-value table
// (add, remove, get, contains, drop a string, rehash, collect), whose dropped strings must die
// exactly when no pair holds them strongly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "FuzzCore.h"
#include "vm/core/AtomHashTable.h"
#include "vm/core/EmbeddedHashTable.h"
#include "vm/core/String.h"
#include "vm/core/testing/AtomHashTableModel.h"
#include "vm/memory/GCRoot.h"

namespace {

// Keys come from one byte (256 ints, 64 strings): adds never grow a table past this many atoms.
constexpr uint32_t kMaxRehashCapacity = 4096;

// A rehash without deleted pairs doubles the table; a few bytes of input asking for it again and
// again would ask for gigabytes. Past the size adds reach, only rehashes that keep the size run.
void boundedRehash(EmbeddedHashTable& table) {
    if (table.hasDeleted() || table.capacity() < kMaxRehashCapacity) table.rehash();
}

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
        case 6: boundedRehash(t); break;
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

void runWeak(ZvmCore* core, const uint8_t* data, size_t size, bool weakKeys) {
    zvm::GC* gc = core->gc();
    AtomHashTable* t = weakKeys ? static_cast<AtomHashTable*>(new (gc) WeakKeyHashTable(data[0] % 16))
                                : new (gc) WeakValueHashTable(data[0] % 16);
    void* held = t;
    zvm::GCRoot root(gc, &held, sizeof held);
    AtomHashTableModel model(gc, t);
    // Live strings hold a count; dropped ones are null here.
    constexpr int kStrings = 64;
    String* strings[kStrings];
    Atom atoms[kStrings];
    zvm::GCRoot stringsRoot(gc, strings, sizeof strings);
    for (int i = 0; i < kStrings; ++i) {
        strings[i] = core->newStringLatin1(("w" + std::to_string(i)).c_str());
        strings[i]->incrementRef();
        atoms[i] = strings[i]->toAtom();
    }
    auto atomFor = [&](uint8_t k) -> Atom {
        if ((k & 0x80) != 0 && strings[k & 63] != nullptr) return atoms[k & 63];
        return ZvmCore::intToAtom(static_cast<int32_t>(k) * 977 - 30000);
    };
    auto require = [](const std::string& error) {
        if (!error.empty()) std::abort();
    };
    for (size_t i = 1; i + 1 < size; i += 2) {
        uint8_t op = data[i], k = data[i + 1];
        Atom key = atomFor(k);
        switch (op % 8) {
        case 0:
        case 1: model.add(key, atomFor(static_cast<uint8_t>(op ^ k))); break;
        case 2: require(model.remove(key)); break;
        case 3: require(model.get(key)); break;
        case 4: require(model.contains(key)); break;
        case 5:
            if ((k & 0x80) != 0 && strings[k & 63] != nullptr) {
                String* s = strings[k & 63];
                model.drop(atoms[k & 63]);
                strings[k & 63] = nullptr;
                s->decrementRef();
            }
            break;
        case 6: boundedRehash(t->table()); break;
        case 7:
            gc->collect(false, true);
            require(model.afterCollection());
            break;
        }
    }
    gc->collect(false, true);
    require(model.afterCollection());
    for (String*& s : strings) {
        if (s != nullptr) s->decrementRef();
        s = nullptr;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int mode = (data[0] >> 4) & 3;
    withFuzzCore([&](ZvmCore* core) {
        if (mode == 1 || mode == 2) {
            runWeak(core, data, size, mode == 1);
        } else {
            run(core, data, size);
        }
    });
    return 0;
}
