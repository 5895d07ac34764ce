// Each defect recipe holds the defect its name says: read back, the file shows it.
#include "vm/opcodes/OpcodeTable.h"
#include "zsc/abc/AbcDefects.h"
#include "zsc/asm/Disassembler.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace {

struct Read {
    AbcBuilder abc;
    std::string error;
    const std::vector<uint8_t>* bytes;
    const AbcMultiname& mn(uint32_t i) const { return abc.multinames().at(i - 1); }
};

using Check = std::function<bool(const Read&)>;

bool stopsWith(const Read& r, const char* what) { return r.error.find(what) != std::string::npos; }

TEST(AbcDefects, EachRecipeHoldsItsDefect) {
    const std::map<std::string, Check> checks = {
        {"short_buffer", [](const Read& r) { return r.bytes->size() == 3; }},
        {"version_only", [](const Read& r) { return r.bytes->size() == 4 && stopsWith(r, "offset 4"); }},
        {"version_46_15", [](const Read& r) { return r.abc.major() == 46 && r.abc.minor() == 15 && r.error.empty(); }},
        {"count_does_not_fit", [](const Read& r) { return stopsWith(r, "a pool count does not fit"); }},
        {"u30_of_2_30", [](const Read& r) {
             return std::vector<uint8_t>(r.bytes->begin() + 7, r.bytes->begin() + 12) ==
                    std::vector<uint8_t>{0x80, 0x80, 0x80, 0x80, 0x04};
         }},
        {"u30_fifth_byte_bit_2", [](const Read& r) { return (*r.bytes)[8] == 0x04 && (*r.bytes)[4] == 0x80; }},
        {"string_to_end", [](const Read& r) { // The string's bytes are the file's last: the reading stops right after them.
             return r.bytes->size() == 12 && r.abc.strings() == std::vector<std::string>{"abc"} && stopsWith(r, "offset 12"); }},
        {"code_to_end", [](const Read& r) { return r.bytes->back() == kOp_returnvoid && stopsWith(r, "inside a u30"); }},
        {"cut_in_method_record", [](const Read& r) { return stopsWith(r, "inside a field") && r.abc.methodCount() == 0; }},
        {"typename_two_params", [](const Read& r) { return r.mn(r.abc.multinames().size()).params.size() == 2; }},
        {"typename_base_is_typename", [](const Read& r) {
             const AbcMultiname& last = r.mn(r.abc.multinames().size());
             return last.kind == kMnTypeName && r.mn(last.base).kind == kMnTypeName;
         }},
        {"typename_cycle", [](const Read& r) {
             for (size_t i = 1; i <= r.abc.multinames().size(); ++i) {
                 const AbcMultiname& m = r.mn(i);
                 if (m.kind == kMnTypeName && r.mn(m.params[0]).kind == kMnTypeName && r.mn(m.params[0]).params[0] == i) {
                     return true;
                 }
             }
             return false;
         }},
        {"typename_base_zero", [](const Read& r) { return r.mn(r.abc.multinames().size()).base == 0; }},
        {"namespace_uri_index", [](const Read& r) { return r.abc.namespaces()[0].second == r.abc.strings().size() + 1; }},
        {"namespace_kind", [](const Read& r) { return r.abc.namespaces()[0].first == 0x42; }},
        {"nsset_member_zero", [](const Read& r) { return r.abc.nsSets()[0] == std::vector<uint32_t>{0}; }},
        {"multiname_nsset_zero", [](const Read& r) { return r.mn(1).kind == kMnMultiname && r.mn(1).nsSet == 0; }},
        {"multiname_kind", [](const Read& r) { return stopsWith(r, "multiname kind 66"); }},
        {"optional_count_zero", [](const Read& r) {
             return (r.abc.methodAt(0).flags & kMethodHasOptional) && r.abc.methodAt(0).optional.empty();
         }},
        {"optional_above_params", [](const Read& r) {
             return r.abc.methodAt(0).params.size() == 1 && r.abc.methodAt(0).optional.size() == 2;
         }},
        {"native_in_movie", [](const Read& r) { return r.abc.methodAt(1).flags == kMethodNative; }},
        {"method_index", [](const Read& r) { return r.abc.scriptAt(0).init == r.abc.methodCount(); }},
        {"metadata_name_zero", [](const Read& r) { return r.abc.metadataAt(0).name == 0; }},
        {"trait_metadata_index", [](const Read& r) {
             return r.abc.metadataCount() == 0 && r.abc.scriptAt(0).traits[0].metadata == std::vector<uint32_t>{0};
         }},
        {"exec_policy_index", [](const Read& r) {
             return r.abc.metadataAt(0).items[0].second == r.abc.strings().size() + 1;
         }},
        {"exec_policy_osr_value", [](const Read& r) {
             return r.abc.strings()[r.abc.metadataAt(0).items[0].second - 1] == "0500";
         }},
        {"trait_name_zero", [](const Read& r) { return r.abc.scriptAt(0).traits[0].name == 0; }},
        {"trait_name_runtime", [](const Read& r) { return r.mn(r.abc.scriptAt(0).traits[0].name).kind == kMnRTQName; }},
        {"trait_name_attribute", [](const Read& r) { return r.mn(r.abc.scriptAt(0).traits[0].name).kind == kMnQNameA; }},
        {"trait_name_nsset", [](const Read& r) { return r.mn(r.abc.scriptAt(0).traits[0].name).kind == kMnMultiname; }},
        {"trait_name_no_namespace", [](const Read& r) { return r.mn(r.abc.scriptAt(0).traits[0].name).ns == 0; }},
        {"trait_kind_5", [](const Read& r) { return r.abc.scriptAt(0).traits[0].kind == kTraitFunction; }},
        {"trait_kind_7", [](const Read& r) { return stopsWith(r, "trait kind 7"); }},
        {"slot_type_index", [](const Read& r) { return r.abc.scriptAt(0).traits[0].type == r.abc.multinames().size() + 1; }},
        {"class_trait_index", [](const Read& r) { return r.abc.scriptAt(0).traits[0].index == r.abc.classCount(); }},
        {"class_trait_in_instance", [](const Read& r) { return r.abc.instanceAt(0).traits[0].kind == kTraitClass; }},
        {"method_of_two_types", [](const Read& r) {
             return r.abc.instanceAt(0).traits[0].index == r.abc.classAt(0).traits[0].index;
         }},
        {"initialiser_twice", [](const Read& r) { return r.abc.instanceAt(0).init == r.abc.instanceAt(1).init; }},
        {"too_many_interfaces", [](const Read& r) { return stopsWith(r, "a count does not fit"); }},
        {"extends_final", [](const Read& r) {
             return (r.abc.instanceAt(0).flags & kInstanceFinal) && r.abc.instanceAt(1).base == r.abc.instanceAt(0).name;
         }},
        {"extends_class", [](const Read& r) {
             return r.abc.strings()[r.mn(r.abc.instanceAt(0).base).name - 1] == "Class";
         }},
        {"extends_function", [](const Read& r) {
             return r.abc.strings()[r.mn(r.abc.instanceAt(0).base).name - 1] == "Function";
         }},
        {"interface_with_base", [](const Read& r) {
             return (r.abc.instanceAt(1).flags & kInstanceInterface) && r.abc.instanceAt(1).base != 0;
         }},
        {"extends_interface", [](const Read& r) {
             return (r.abc.instanceAt(0).flags & kInstanceInterface) && r.abc.instanceAt(1).base == r.abc.instanceAt(0).name;
         }},
        {"implements_zero", [](const Read& r) { return r.abc.instanceAt(0).interfaces == std::vector<uint32_t>{0}; }},
        {"implements_class", [](const Read& r) {
             return r.abc.instanceAt(1).interfaces == std::vector<uint32_t>{r.abc.instanceAt(0).name} &&
                    !(r.abc.instanceAt(0).flags & kInstanceInterface);
         }},
        {"code_length_zero", [](const Read& r) { return r.abc.bodyAt(0).code.empty(); }},
        {"exception_name_index", [](const Read& r) {
             return r.abc.bodyAt(0).exceptions[0].name == r.abc.multinames().size() + 1;
         }},
        {"second_body", [](const Read& r) { return r.abc.bodyAt(0).method == r.abc.bodyAt(1).method; }},
        {"native_body", [](const Read& r) {
             for (size_t i = 0; i < r.abc.bodyCount(); ++i) {
                 if (r.abc.methodAt(r.abc.bodyAt(uint32_t(i)).method).flags & kMethodNative) return true;
             }
             return false;
         }},
        {"interface_method_body", [](const Read& r) {
             uint32_t f = r.abc.instanceAt(0).traits.at(0).index;
             for (size_t i = 0; i < r.abc.bodyCount(); ++i) {
                 if (r.abc.bodyAt(uint32_t(i)).method == f) return (r.abc.instanceAt(0).flags & kInstanceInterface) != 0;
             }
             return false;
         }},
    };
    std::set<std::string> names;
    std::set<int> ids;
    for (const AbcDefect& d : abcDefects()) {
        EXPECT_TRUE(names.insert(d.name).second) << d.name;
        ids.insert(d.errorId);
        Read r;
        r.bytes = &d.bytes;
        r.error = readAbc(d.bytes.data(), d.bytes.size(), r.abc);
        auto check = checks.find(d.name);
        ASSERT_NE(check, checks.end()) << "no check for " << d.name;
        EXPECT_TRUE(check->second(r)) << d.name << ": " << r.error << "\n" << disassemble(d.bytes.data(), d.bytes.size());
    }
    EXPECT_EQ(names.size(), checks.size());
    // Every VerifyError id of the loader that bytes can reach (1046, an absent method record, cannot:
    // every record below the count is read before any index is looked up).
    EXPECT_EQ(ids, (std::set<int>{1027, 1032, 1033, 1042, 1043, 1045, 1059, 1060, 1067, 1071, 1079, 1080, 1103, 1107,
                                  1110, 1111, 1121, 1122}));
    // The recipes start from a file that reads whole and lists back into itself.
    std::vector<uint8_t> minimal = minimalAbc();
    AbcBuilder abc;
    EXPECT_EQ(readAbc(minimal.data(), minimal.size(), abc), "");
    EXPECT_EQ(abc.bytes(), minimal);
}

}  // namespace
