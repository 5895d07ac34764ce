#include "zsc/abc/AbcDefects.h"

#include "vm/opcodes/OpcodeTable.h"
#include "zsc/abc/AbcBuilder.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace {

constexpr int kErrTruncated = 1107;
constexpr int kErrVersion = 1042;
constexpr int kErrIndex = 1032;
constexpr int kErrNameKind = 1033;
constexpr int kErrNoNamespace = 1080;
constexpr int kErrNoNative = 1079;
constexpr int kErrMethodIndex = 1027;
constexpr int kErrTraitKind = 1045;
constexpr int kErrClassIndex = 1060;
constexpr int kErrClassNotYet = 1059;
constexpr int kErrInitialiserTaken = 1071;
constexpr int kErrBaseFinal = 1103;
constexpr int kErrInterfaceBase = 1110;
constexpr int kErrNotInterface = 1111;
constexpr int kErrEmptyCode = 1043;
constexpr int kErrNativeBody = 1067;
constexpr int kErrSecondBody = 1121;
constexpr int kErrInterfaceBody = 1122;

const std::vector<uint8_t> kReturnCode = {kOp_getlocal_0, kOp_pushscope, kOp_returnvoid};

// The smallest loadable file: method 0 is the script initialiser, with a body.
struct Minimal {
    AbcBuilder abc;
    uint32_t init;
    Minimal() {
        init = abc.method({});
        abc.body(AbcBody{init, {}, {}, {}, 0, kReturnCode, {}, {}});
    }
    uint32_t method() {
        uint32_t m = abc.method({});
        abc.body(AbcBody{m, {}, {}, {}, 0, kReturnCode, {}, {}});
        return m;
    }
    // A class of the public name `name`; its initialisers get bodies.
    uint32_t addClass(const std::string& name, uint32_t base = 0, uint8_t flags = 0) {
        AbcInstance instance;
        instance.name = abc.publicName(name);
        instance.base = base;
        instance.flags = flags;
        instance.init = (flags & kInstanceInterface) ? abc.method({}) : method();
        return abc.addClass(instance, AbcClass{method(), {}});
    }
    AbcFields fields(std::vector<AbcTrait> scriptTraits = {}) {
        abc.script(AbcScript{init, std::move(scriptTraits)});
        return abc.fields();
    }
    std::vector<uint8_t> bytes(std::vector<AbcTrait> scriptTraits = {}) { return fields(std::move(scriptTraits)).bytes(); }
};

std::vector<uint8_t> withMultiname(const std::function<void(AbcBuilder&)>& add) {
    Minimal m;
    add(m.abc);
    return m.bytes();
}

std::vector<uint8_t> withTrait(const std::function<AbcTrait(AbcBuilder&)>& make) {
    Minimal m;
    AbcTrait t = make(m.abc);
    return m.bytes({t});
}

std::vector<AbcDefect> makeDefects() {
    std::vector<AbcDefect> d;
    auto add = [&](const char* name, int id, const char* what, std::vector<uint8_t> bytes, bool builtin = false) {
        d.push_back(AbcDefect{name, id, builtin, what, std::move(bytes)});
    };

    // Reads past the end, counts and u30s.
    add("short_buffer", kErrTruncated, "a buffer of 3 bytes", {0x10, 0x00, 0x2E});
    add("version_only", kErrTruncated, "the version and nothing else: the integer pool count is missing",
        {0x10, 0x00, 0x2E, 0x00});
    add("version_46_15", kErrVersion, "version 46.15", [] {
        Minimal m;
        return m.fields().set("minor", 15).bytes();
    }());
    add("count_does_not_fit", kErrTruncated, "an integer pool count larger than the bytes left", [] {
        Minimal m;
        return m.fields().set("int.count", 5000).bytes();
    }());
    add("u30_of_2_30", kErrTruncated, "a string count of 2^30", [] {
        Minimal m;
        return m.fields().set("string.count", 0x40000000).bytes();
    }());
    add("u30_fifth_byte_bit_2", kErrTruncated, "a 5-byte u30 whose last byte has bit 2 set", [] {
        Minimal m;
        return m.fields().setBytes("int.count", {0x80, 0x80, 0x80, 0x80, 0x04}).bytes();
    }());
    add("string_to_end", kErrTruncated, "a string whose bytes end exactly at the end of the file", [] {
        AbcFields f = Minimal().fields();
        return f.setBytes("string.count", {0x02, 0x03, 'a', 'b', 'c'}).cutInside("string.count", 5).bytes();
    }());
    add("code_to_end", kErrTruncated, "a method body whose code ends exactly at the end of the file", [] {
        return Minimal().fields().cutInside("body[0].code", 3).bytes();
    }());
    add("cut_in_method_record", kErrTruncated, "the file ends inside the first method record", [] {
        return Minimal().fields().cutInside("method[0].flags", 0).bytes();
    }());

    // Parameterised type names.
    add("typename_two_params", kErrTruncated, "a parameterised name with two parameters", withMultiname([](AbcBuilder& a) {
        AbcMultiname m{kMnTypeName, 0, 0, 0, a.publicName("Vector"), {a.publicName("int"), a.publicName("uint")}};
        a.multiname(m);
    }));
    add("typename_base_is_typename", kErrTruncated, "a parameterised name whose base is parameterised",
        withMultiname([](AbcBuilder& a) {
            uint32_t inner = a.typeName(a.publicName("Vector"), a.publicName("int"));
            a.typeName(inner, a.publicName("int"));
        }));
    add("typename_cycle", kErrTruncated, "a parameter chain that returns to itself", [] {
        Minimal m;
        uint32_t vector = m.abc.publicName("Vector");
        uint32_t first = m.abc.typeName(vector, 0);
        uint32_t second = m.abc.typeName(vector, first);
        AbcFields f = m.fields();
        return f.set("multiname[" + std::to_string(first) + "].param[0]", second).bytes();
    }());
    add("typename_base_zero", kErrIndex, "a parameterised name with base 0",
        withMultiname([](AbcBuilder& a) { a.typeName(0, a.publicName("int")); }));

    // Pools.
    add("namespace_uri_index", kErrIndex, "a namespace URI index at the string count", [] {
        Minimal m;
        m.abc.ns(kNsPackage, "x");
        return m.fields().set("namespace[1].uri", 2).bytes();
    }());
    add("namespace_kind", kErrNameKind, "a namespace of kind 0x42", [] {
        Minimal m;
        m.abc.ns(kNsPackage, "x");
        return m.fields().set("namespace[1].kind", 0x42).bytes();
    }());
    add("nsset_member_zero", kErrNoNamespace, "a namespace set naming namespace 0",
        withMultiname([](AbcBuilder& a) { a.nsSet({0}); }));
    add("multiname_nsset_zero", kErrIndex, "a multiname with namespace set 0", withMultiname([](AbcBuilder& a) {
        a.multiname(AbcMultiname{kMnMultiname, 0, a.string("x"), 0, 0, {}});
    }));
    add("multiname_kind", kErrNameKind, "a multiname of kind 0x42", [] {
        Minimal m;
        m.abc.publicName("x");
        return m.fields().set("multiname[1].kind", 0x42).bytes();
    }());

    // Methods.
    add("optional_count_zero", kErrTruncated, "the optional flag with an optional count of 0", [] {
        Minimal m;
        m.abc.methodAt(m.init).flags = kMethodHasOptional;
        return m.bytes();
    }());
    add("optional_above_params", kErrTruncated, "two optional values for one parameter", [] {
        Minimal m;
        AbcMethod& init = m.abc.methodAt(m.init);
        init.params = {0};
        init.optional = {AbcBuilder::nullConstant(), AbcBuilder::nullConstant()};
        return m.bytes();
    }());
    add("native_in_movie", kErrNoNative, "a native method in a file without native tables", [] {
        Minimal m;
        m.abc.method(AbcMethod{{}, 0, 0, kMethodNative, {}, {}});
        return m.bytes();
    }());
    add("method_index", kErrMethodIndex, "a script initialiser at the method count", [] {
        return Minimal().fields().set("script[0].init", 1).bytes();
    }());

    // Metadata.
    add("metadata_name_zero", kErrIndex, "a metadata record named by string 0", [] {
        Minimal m;
        m.abc.metadata(AbcMetadata{0, {}});
        return m.bytes();
    }());
    add("trait_metadata_index", kErrTruncated, "a trait naming a metadata record at the metadata count",
        withTrait([](AbcBuilder& a) {
            AbcTrait t = AbcTrait::slot(a.publicName("x"));
            t.metadata = {0};
            return t;
        }));
    add("exec_policy_index", kErrTruncated, "an ExecPolicy record whose value index is at the string count", [] {
        Minimal m;
        uint32_t md = m.abc.metadata(AbcMetadata{m.abc.string("ExecPolicy"), {{m.abc.string("OSR"), m.abc.string("1")}}});
        uint32_t f = m.method();
        AbcTrait t = AbcTrait::method(m.abc.publicName("f"), f);
        t.metadata = {md};
        uint32_t strings = uint32_t(m.abc.strings().size()) + 1;
        return m.fields({t}).set("metadata[0].value[0]", strings).bytes();
    }());
    add("exec_policy_osr_value", kErrTruncated, "an ExecPolicy OSR value of \"0500\"", [] {
        Minimal m;
        uint32_t md = m.abc.metadata(AbcMetadata{m.abc.string("ExecPolicy"), {{m.abc.string("OSR"), m.abc.string("0500")}}});
        uint32_t f = m.method();
        AbcTrait t = AbcTrait::method(m.abc.publicName("f"), f);
        t.metadata = {md};
        return m.bytes({t});
    }());

    // Traits.
    add("trait_name_zero", kErrIndex, "a trait named by multiname 0", withTrait([](AbcBuilder&) { return AbcTrait::slot(0); }));
    add("trait_name_runtime", kErrNameKind, "a trait with a run-time qualified name", withTrait([](AbcBuilder& a) {
        return AbcTrait::slot(a.multiname(AbcMultiname{kMnRTQName, 0, a.string("x"), 0, 0, {}}));
    }));
    add("trait_name_attribute", kErrNameKind, "a trait with an attribute name", withTrait([](AbcBuilder& a) {
        return AbcTrait::slot(a.multiname(AbcMultiname{kMnQNameA, a.ns(kNsPackage, ""), a.string("x"), 0, 0, {}}));
    }));
    add("trait_name_nsset", kErrNameKind, "a trait named with a namespace set outside a builtin library",
        withTrait([](AbcBuilder& a) {
            uint32_t set = a.nsSet({a.ns(kNsPackage, ""), a.ns(kNsPackage, "p")});
            return AbcTrait::slot(a.multiname(AbcMultiname{kMnMultiname, 0, a.string("x"), set, 0, {}}));
        }));
    add("trait_name_no_namespace", kErrNoNamespace, "a trait named in namespace 0", withTrait([](AbcBuilder& a) {
        return AbcTrait::slot(a.multiname(AbcMultiname{kMnQName, 0, a.string("x"), 0, 0, {}}));
    }));
    add("trait_kind_5", kErrTraitKind, "a trait of kind 5", withTrait([](AbcBuilder& a) {
        AbcTrait t = AbcTrait::slot(a.publicName("x"));
        t.kind = kTraitFunction;
        return t;
    }));
    add("trait_kind_7", kErrTraitKind, "a trait of kind 7", withTrait([](AbcBuilder& a) {
        AbcTrait t = AbcTrait::slot(a.publicName("x"));
        t.kind = 7;
        return t;
    }));
    add("slot_type_index", kErrIndex, "a slot type at the multiname count", [] {
        Minimal m;
        AbcTrait t = AbcTrait::slot(m.abc.publicName("x"));
        uint32_t count = uint32_t(m.abc.multinames().size()) + 1;
        return m.fields({t}).set("script[0].trait[0].type", count).bytes();
    }());
    add("class_trait_index", kErrClassIndex, "a class trait at the class count", [] {
        Minimal m;
        return m.bytes({AbcTrait::klass(m.abc.publicName("C"), 0)});
    }());
    add("class_trait_in_instance", kErrClassNotYet, "a class trait inside the instance type of its own class", [] {
        Minimal m;
        uint32_t c = m.addClass("C");
        m.abc.instanceAt(c).traits.push_back(AbcTrait::klass(m.abc.publicName("D"), c));
        return m.bytes({AbcTrait::klass(m.abc.publicName("C"), c)});
    }());
    add("method_of_two_types", kErrTruncated, "one method in the traits of two types", [] {
        Minimal m;
        uint32_t f = m.method();
        uint32_t c = m.addClass("C");
        m.abc.instanceAt(c).traits.push_back(AbcTrait::method(m.abc.publicName("f"), f));
        m.abc.classAt(c).traits.push_back(AbcTrait::method(m.abc.publicName("g"), f));
        return m.bytes({AbcTrait::klass(m.abc.publicName("C"), c)});
    }());

    // Instances and classes.
    add("initialiser_twice", kErrInitialiserTaken, "one method as the instance initialiser of two classes", [] {
        Minimal m;
        uint32_t c = m.addClass("C");
        uint32_t d = m.addClass("D");
        m.abc.instanceAt(d).init = m.abc.instanceAt(c).init;
        return m.bytes({AbcTrait::klass(m.abc.publicName("C"), c), AbcTrait::klass(m.abc.publicName("D"), d)});
    }());
    add("too_many_interfaces", kErrTruncated, "an interface count of 0x10000000", [] {
        Minimal m;
        uint32_t c = m.addClass("C");
        return m.fields({AbcTrait::klass(m.abc.publicName("C"), c)}).set("instance[0].interfaces", 0x10000000).bytes();
    }());
    add("extends_final", kErrBaseFinal, "a class extending a final class", [] {
        Minimal m;
        uint32_t c = m.addClass("C", 0, kInstanceFinal);
        uint32_t d = m.addClass("D", m.abc.publicName("C"));
        return m.bytes({AbcTrait::klass(m.abc.publicName("C"), c), AbcTrait::klass(m.abc.publicName("D"), d)});
    }());
    add("extends_class", kErrBaseFinal, "a class extending the builtin Class", [] {
        Minimal m;
        uint32_t c = m.addClass("C", m.abc.publicName("Class"));
        return m.bytes({AbcTrait::klass(m.abc.publicName("C"), c)});
    }());
    add("extends_function", kErrBaseFinal, "a movie's class extending the builtin Function", [] {
        Minimal m;
        uint32_t c = m.addClass("C", m.abc.publicName("Function"));
        return m.bytes({AbcTrait::klass(m.abc.publicName("C"), c)});
    }());
    add("interface_with_base", kErrInterfaceBase, "an interface with a base type", [] {
        Minimal m;
        uint32_t c = m.addClass("C");
        uint32_t i = m.addClass("I", m.abc.publicName("C"), kInstanceInterface);
        return m.bytes({AbcTrait::klass(m.abc.publicName("C"), c), AbcTrait::klass(m.abc.publicName("I"), i)});
    }());
    add("extends_interface", kErrInterfaceBase, "a class extending an interface", [] {
        Minimal m;
        uint32_t i = m.addClass("I", 0, kInstanceInterface);
        uint32_t c = m.addClass("C", m.abc.publicName("I"));
        return m.bytes({AbcTrait::klass(m.abc.publicName("I"), i), AbcTrait::klass(m.abc.publicName("C"), c)});
    }());
    add("implements_zero", kErrNotInterface, "an implemented type of index 0", [] {
        Minimal m;
        uint32_t c = m.addClass("C");
        m.abc.instanceAt(c).interfaces = {0};
        return m.bytes({AbcTrait::klass(m.abc.publicName("C"), c)});
    }());
    add("implements_class", kErrNotInterface, "implementing a class that is not an interface", [] {
        Minimal m;
        uint32_t c = m.addClass("C");
        uint32_t d = m.addClass("D");
        m.abc.instanceAt(d).interfaces = {m.abc.publicName("C")};
        return m.bytes({AbcTrait::klass(m.abc.publicName("C"), c), AbcTrait::klass(m.abc.publicName("D"), d)});
    }());

    // Bodies.
    add("code_length_zero", kErrEmptyCode, "a method body with code length 0", [] {
        Minimal m;
        m.abc.bodyAt(0).code.clear();
        m.abc.bodyAt(0).maxStack = 0;
        return m.bytes();
    }());
    add("exception_name_index", kErrIndex, "an exception variable name at the multiname count", [] {
        Minimal m;
        m.abc.bodyAt(0).exceptions.push_back(AbcException{0, 2, 2, 0, 0});
        uint32_t count = uint32_t(m.abc.multinames().size()) + 1;
        return m.fields().set("body[0].exception[0].name", count).bytes();
    }());
    add("second_body", kErrSecondBody, "a second body for the same method", [] {
        Minimal m;
        m.abc.body(AbcBody{m.init, {}, {}, {}, 0, kReturnCode, {}, {}});
        return m.bytes();
    }());
    add("native_body", kErrNativeBody, "a body for a native method (in a builtin library)", [] {
        Minimal m;
        uint32_t f = m.method();
        m.abc.methodAt(f).flags = kMethodNative;
        return m.bytes({AbcTrait::method(m.abc.publicName("f"), f)});
    }(), true);
    add("interface_method_body", kErrInterfaceBody, "a body for a method of an interface", [] {
        Minimal m;
        uint32_t i = m.addClass("I", 0, kInstanceInterface);
        uint32_t f = m.method();
        m.abc.instanceAt(i).traits.push_back(AbcTrait::method(m.abc.publicName("f"), f));
        return m.bytes({AbcTrait::klass(m.abc.publicName("I"), i)});
    }());
    return d;
}

}  // namespace

const std::vector<AbcDefect>& abcDefects() {
    static const std::vector<AbcDefect> defects = makeDefects();
    return defects;
}

const AbcDefect& abcDefect(std::string_view name) {
    for (const AbcDefect& d : abcDefects()) {
        if (name == d.name) return d;
    }
    throw std::out_of_range("no ABC defect " + std::string(name));
}

std::vector<uint8_t> minimalAbc() { return Minimal().bytes(); }
