// The string buffer, the text writer and stack-trace text.
#include <gtest/gtest.h>

#include <string>

#include "CoreFixture.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/StackTrace.h"
#include "vm/core/StringBuffer.h"
#include "vm/core/TextWriter.h"

namespace {

using TextTest = CoreFixture;

std::string bytes(const StringBuffer& buffer) {
    return std::string(buffer.c_str(), static_cast<size_t>(buffer.length()));
}

std::string utf8(String* s) {
    StringBuffer buffer(zvm::GC::GetGC(s));
    TextWriter writer;
    writer.setOutput(&buffer);
    writer.writeString(s);
    return bytes(buffer);
}

}  // namespace

TEST_F(TextTest, BufferGrowsAndStaysTerminated) {
    StringBuffer buffer(gc());
    EXPECT_STREQ(buffer.c_str(), "");
    buffer.write("ab", 2);
    buffer.write("c", 1);
    EXPECT_EQ(buffer.length(), 3);
    EXPECT_EQ(buffer.c_str()[3], 0);
    EXPECT_EQ(bytes(buffer), "abc");
    std::string big(5000, 'x');
    for (int i = 0; i < 10; ++i) buffer.writeCString(big.c_str());
    gc()->collect();
    EXPECT_EQ(buffer.length(), 50003);
    EXPECT_EQ(bytes(buffer), "abc" + std::string(50000, 'x'));
}

TEST_F(TextTest, WriterOperations) {
    StringBuffer buffer(gc());
    TextWriter writer(core());
    writer.setOutput(&buffer);
    writer.writeChar(0xE9).writeChar(0).writeChar(0xD83D).writeByte(0xE9).writeByte(0);
    EXPECT_EQ(bytes(buffer), "\xC3\xA9\xED\xA0\xBD\xE9");
    StringBuffer numbers(gc());
    writer.setOutput(&numbers);
    writer.writeInt(0).writeCString(" ").writeInt(-2147483647 - 1).writeCString(" ").writeInt(1234);
    writer.writeCString(" ").writePointer(0xABCDEF).writeCString(" ").writeHexByte(0x0F).writeHexWord(0x1A2B);
    writer.writeCString(" ").writeString(nullptr).writeMethodInfo(nullptr);
    EXPECT_EQ(bytes(numbers), "0 -2147483648 1234 abcdef 0F1A2B (null)null");
    StringBuffer doubles(gc());
    writer.setOutput(&doubles);
    for (double d : {1.5, -0.0, 1e21, 0.1 + 0.2, 1.0 / 0.0, 0.0 / 0.0}) writer.writeDouble(d).writeCString(" ");
    EXPECT_EQ(bytes(doubles), "1.5 0 1e+21 0.30000000000000004 Infinity NaN ");
    EXPECT_EQ(utf8(latin1("caf\xE9")), "caf\xC3\xA9");
    EXPECT_EQ(utf8(utf16(u"a\xD83D\xDE00")), "a\xED\xA0\xBD\xED\xB8\x80");
    TextWriter nowhere;
    nowhere.writeCString("dropped").writeChar(u'x').writeDouble(2.0);
}

TEST_F(TextTest, StackTraceText) {
    auto* named = new (gc()) MethodInfo();
    named->setName(latin1("run"));
    auto* anonymous = new (gc()) MethodInfo();
    StackTrace* trace = StackTrace::create(gc(), 5);
    trace->setElement(0, named, latin1("C:\\src;Main.as"), 12);
    trace->setElement(1, nullptr, latin1("skipped.as"), 1);
    trace->setElement(2, anonymous, nullptr, 0);
    trace->setElement(3, named, latin1("a;b"), 7);
    trace->setElement(4, named, latin1("a/;b\xE9"), 3);
    gc()->collect();
    String* text = trace->format(core());
    EXPECT_EQ(utf8(text), "\tat run()[C:\\src\\Main.as:12]\n\tat ?()\n\tat run()[a/b:7]\n\tat run()[a/b\xC3\xA9:3]");
    EXPECT_EQ(trace->format(core()), text);

    StackTrace* deep = StackTrace::create(gc(), 70);
    for (int i = 0; i < 70; ++i) deep->setElement(i, named, nullptr, i);
    std::string lines = utf8(deep->format(core()));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 63);
}
