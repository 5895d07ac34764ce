#include "vm/exec/testing/FuzzBodyFile.h"

#include "vm/opcodes/OpcodeTable.h"
#include "zsc/abc/AbcBuilder.h"

namespace {

constexpr uint8_t kFlagRest = 0x01;
constexpr uint8_t kFlagActivation = 0x02;
constexpr uint8_t kFlagHandler = 0x04;
constexpr uint8_t kFlagDxns = 0x08;

}  // namespace

std::vector<uint8_t> fuzzBodyFile(const uint8_t* data, size_t size) {
    AbcBuilder abc;
    const uint8_t flags = data[3];
    uint8_t methodFlags = 0;
    if ((flags & kFlagRest) != 0) methodFlags |= kMethodNeedRest;
    if ((flags & kFlagActivation) != 0) methodFlags |= kMethodNeedActivation;
    if ((flags & kFlagDxns) != 0) methodFlags |= kMethodSetDxns;
    uint32_t main = abc.method(AbcMethod{{}, 0, abc.string("main"), methodFlags, {}, {}});
    uint32_t helper = abc.method(AbcMethod{{abc.publicName("int")}, 0, 0, 0, {}, {}});
    abc.string("length");
    abc.publicName("x");
    // Names whose namespace (and name) come from the stack: multinames 3 and 4.
    AbcMultiname runtimeNamespace;
    runtimeNamespace.kind = kMnRTQName;
    runtimeNamespace.name = abc.string("x");
    abc.multiname(runtimeNamespace);
    AbcMultiname runtimeParts;
    runtimeParts.kind = kMnRTQNameL;
    abc.multiname(runtimeParts);
    size_t header = 4;
    AbcBody body;
    body.method = main;
    body.maxStack = data[0];
    body.localCount = data[1];
    body.maxScopeDepth = data[2];
    if ((flags & kFlagHandler) != 0 && size >= 7) {
        header = 7;
        body.exceptions.push_back(AbcException{data[4], data[5], data[6], 0, 0});
    }
    body.code.assign(data + header, data + size);
    abc.body(body);
    abc.body(AbcBody{helper, {}, {}, {}, 0, {kOp_returnvoid}, {}, {}});
    abc.script(AbcScript{main, {AbcTrait::slot(abc.publicName("x"), abc.publicName("int"), {}, 1)}});
    return abc.bytes();
}
