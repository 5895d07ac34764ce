// Typed reads from outside bytes (a socket, a file): the first bytes are a program of reads,
// the rest the array's content. Every read either throws or stays inside the bytes, the position
// never passes the length, and a refused read leaves the position where it was. The content is
// also uncompressed in place, which must either fail leaving it unchanged or replace it.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzCore.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/String.h"
#include "vm/core/builtins/ByteArray.h"

namespace {

constexpr size_t kProgramBytes = 8;

void runRead(ByteArrayData& in, ByteArrayData& scratch, uint8_t op) {
    switch (op % 10) {
    case 0: in.readBoolean(); break;
    case 1: in.readU16(); break;
    case 2: in.readU32(); break;
    case 3: in.readFloat(); break;
    case 4: in.readDouble(); break;
    case 5: in.readUTF(); break;
    case 6: in.readUTFBytes(op >> 4); break;
    case 7: in.readBytes(scratch, op >> 4, op >> 5); break;
    case 8: in.setEndian(op >> 7); break;
    default: in.readObject(); break;
    }
}

void check(ZvmCore* core, const uint8_t* data, size_t size) {
    if (size < kProgramBytes) return;
    auto* array = new (core->gc()) ByteArray(core);
    auto* scratch = new (core->gc()) ByteArray(core);
    ByteArrayData& in = array->data();
    in.write(data + kProgramBytes, static_cast<uint32_t>(size - kProgramBytes));
    in.setPosition(0);
    for (size_t i = 0; i < kProgramBytes; ++i) {
        const uint32_t before = in.position();
        ExceptionFrame frame;
        frame.beginTry(core);
        if (setjmp(frame.jumpBuffer) == 0) {
            runRead(in, scratch->data(), data[i]);
            frame.endTry();
            if (in.position() > in.length()) std::abort();
        } else {
            frame.beginCatch();
            // A refused typed read transfers nothing; readUTF has read its length first and an
            // object stops where its stream went wrong.
            const uint8_t op = data[i] % 10;
            if (op != 5 && op != 9 && in.position() != before) std::abort();
        }
    }
    if (in.length() == 0) return;
    const std::vector<uint8_t> content(in.bytes(), in.bytes() + in.length());
    const char* names[3] = {"zlib", "deflate", "lzma"};
    String* name = String::createLatin1(core, names[data[0] % 3]);
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) == 0) {
        in.uncompress(name);
        frame.endTry();
    } else {
        frame.beginCatch();
        if (in.length() != content.size() || std::memcmp(in.bytes(), content.data(), content.size()) != 0) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    withFuzzCore([&](ZvmCore* core) { check(core, data, size); });
    return 0;
}
