// The script ByteArray and the AMF3 object streams in a whole VM world: snippets compiled by the
// script compiler after the print prelude, run over the real builtin library and the
// interpreter, each printing what its rows expect.
#include <gtest/gtest.h>

#include <string>

#include "vm/builtin/testing/VmProgramWorld.h"
#include "zsc/codegen/ScriptCompiler.h"

namespace {

std::string runSnippet(const std::string& source) {
    CompileResult compiled = compileSources(
        {{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude}, {"snippet.zs", source}});
    if (!compiled.ok()) return "compile: " + compiled.errorText();
    VmRun run = VmProgramWorld::run(compiled.abc);
    return run.fault.empty() ? run.output : run.output + "fault: " + run.fault;
}

TEST(ByteArrayProgramTest, IndexedBytesLengthAndPosition) {
    EXPECT_EQ(runSnippet(R"(import zorvel.utils.ByteArray;
var b: ByteArray = new ByteArray();
b.writeByte(1); b.writeByte(2); b.writeByte(3); b.writeByte(4); b.writeByte(5);
print(b.length, b.position, b.bytesAvailable);
print(b[5], b[4], b["3"], b[3]);
b[7] = 300;
print(b.length, b[7], b[6]);
b.position = 100;
print(b.bytesAvailable);
try { b.readByte(); } catch (e: Error) { print("read", e.errorID); }
b.writeByte(9);
print(b.length);
)"),
              "5 5 0\nundefined 5 4 4\n8 44 0\n0\nread 2030\n101\n");
}

TEST(ByteArrayProgramTest, TextMarksEndianAndEncodings) {
    EXPECT_EQ(runSnippet(R"(import zorvel.utils.ByteArray;
function bytes(a: int, b: int, c: int = -1, d: int = -1): ByteArray {
    var out: ByteArray = new ByteArray();
    out.writeByte(a); out.writeByte(b);
    if (c >= 0) out.writeByte(c);
    if (d >= 0) out.writeByte(d);
    return out;
}
print(bytes(0xEF, 0xBB, 0xBF, 0x61).toString(), bytes(0xFF, 0xFE, 0x61, 0).toString(), bytes(0xFE, 0xFF, 0, 0x62).toString());
var b: ByteArray = new ByteArray();
print(b.endian, b.objectEncoding);
b.endian = "littleEndian";
b.writeInt(1);
print(b[0], b[3], b.endian);
try { b.endian = "LITTLEENDIAN"; } catch (e: Error) { print("endian", e.errorID); }
try { b.endian = null; } catch (e: Error) { print("null", e.errorID); }
try { b.objectEncoding = 2; } catch (e: Error) { print("encoding", e.errorID); }
ByteArray.defaultObjectEncoding = 7;
var seven: ByteArray = new ByteArray();
print(seven.objectEncoding);
seven.writeObject("x");
seven.position = 0;
print(seven.readObject());
ByteArray.defaultObjectEncoding = 3;
try { b.readBytes(null); } catch (e: Error) { print("bytes", e.errorID); }
try { b.writeUTF(null); } catch (e: Error) { print("value", e.errorID); }
)"),
              "a a b\nbigEndian 3\n1 0 littleEndian\nendian 2008\nnull 2007\nencoding 2008\n7\nx\nbytes 2007\nvalue 2007\n");
}

TEST(ByteArrayProgramTest, ObjectsCompressionAndCopies) {
    EXPECT_EQ(runSnippet(R"(import zorvel.utils.ByteArray;
var b: ByteArray = new ByteArray();
var shared: Object = {n: "s"};
b.writeObject({list: [1, "two", shared], again: shared});
print(b.length > 0, b.position == b.length);
b.position = 0;
var o: Object = b.readObject();
print(o.list[1], o.list[2] === o.again, o.again.n);
var text: ByteArray = new ByteArray();
for (var i: int = 0; i < 100; i++) text.writeUTFBytes("abc");
text.compress();
print(text.length < 300);
text.uncompress();
print(text.length, text.readUTFBytes(3));
text.deflate();
text.inflate();
print(text.length);
try { text.uncompress(); } catch (e: Error) { print("damaged", e.errorID, text.length); }
var copy: ByteArray = new ByteArray();
copy.writeBytes(text);
print(copy.length, copy[299]);
text.clear();
print(text.length, text.position);
)"),
              "true true\ntwo true s\ntrue\n300 abc\n300\ndamaged 2058 300\n300 99\n0 0\n");
}

}  // namespace
