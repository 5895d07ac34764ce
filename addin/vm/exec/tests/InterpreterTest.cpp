// The interpreter on assembled programs: the value operations as a table of rows (integer atoms
// at the 53-bit edges, -0, modulo, shifts, NaN branches, lookupswitch bounds, domain memory at its
// end), locals and parameters, and property access, calls, scopes and object creation through
// the toplevel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vm/exec/testing/InterpreterWorld.h"

namespace {

constexpr int64_t k53 = int64_t{1} << 53;

struct Row {
    const char* name;
    std::string code;
    std::string expected;
};

std::string returns(const std::string& code) { return code + "returnvalue"; }

// A branch that answers "taken" or "fallen".
std::string branch(const std::string& operands, const char* op) {
    return operands + op + " T\npushstring \"fallen\"\nreturnvalue\nT:\npushstring \"taken\"\nreturnvalue";
}

std::vector<Row> valueRows() {
    return {
        {"wide_integer_builds", returns(wideIntCode(k53 - 1)), "int 9007199254740991"},
        {"add_past_2_53_boxes", returns(wideIntCode(k53 - 1) + "pushbyte 1\nadd\n"), "double 9007199254740992"},
        {"add_below_minus_2_53_boxes", returns(wideIntCode(-k53 + 1) + "pushbyte -2\nadd\n"),
         "double -9007199254740992"},
        {"subtract_to_minus_2_53_stays", returns(wideIntCode(-k53 + 1) + "pushbyte 1\nsubtract\n"),
         "int -9007199254740992"},
        {"subtract_past_minus_2_53_boxes", returns(wideIntCode(-k53 + 1) + "pushbyte 2\nsubtract\n"),
         "double -9007199254740992"},
        {"multiply_integral_in_range_is_int", returns("pushbyte 6\npushbyte 7\nmultiply\n"), "int 42"},
        {"multiply_beyond_int_is_double", returns("pushint 65536\npushint 65536\nmultiply\n"), "double 4294967296"},
        {"multiply_zero_by_negative_is_minus_zero", returns("pushbyte 0\npushbyte -1\nmultiply\n"), "double -0"},
        {"divide_to_fraction", returns("pushbyte 1\npushbyte 4\ndivide\n"), "double 0.25"},
        {"divide_by_zero", returns("pushbyte -1\npushbyte 0\ndivide\n"), "double -Infinity"},
        {"modulo_zero_remainder_is_int_zero", returns("pushbyte 4\npushbyte 2\nmodulo\n"), "int 0"},
        {"modulo_negative_zero_remainder_is_minus_zero", returns("pushbyte -4\npushbyte 2\nmodulo\n"), "double -0"},
        {"modulo_keeps_dividend_sign", returns("pushbyte -5\npushbyte 3\nmodulo\n"), "int -2"},
        {"modulo_by_int_zero_is_nan", returns("pushbyte 5\npushbyte 0\nmodulo\n"), "double NaN"},
        {"modulo_of_doubles", returns("pushdouble 5.5\npushdouble 2.0\nmodulo\n"), "double 1.5"},
        {"negate_int_zero_is_minus_zero", returns("pushbyte 0\nnegate\n"), "double -0"},
        {"negate_int", returns("pushbyte 5\nnegate\n"), "int -5"},
        {"negate_minus_2_53_boxes", returns(wideIntCode(-k53 + 1) + "pushbyte 1\nsubtract\nnegate\n"),
         "double 9007199254740992"},
        {"increment_at_2_53_boxes", returns(wideIntCode(k53 - 1) + "increment\n"), "double 9007199254740992"},
        {"decrement_to_minus_2_53_stays", returns(wideIntCode(-k53 + 1) + "decrement\n"), "int -9007199254740992"},
        {"increment_of_string", returns("pushstring \"41\"\nincrement\n"), "int 42"},
        {"increment_i_of_3e9", returns("pushdouble 3000000000.0\nincrement_i\n"), "int -1294967295"},
        {"increment_i_of_the_string_3e9", returns("pushstring \"3000000000\"\nincrement_i\n"), "int -1294967295"},
        {"increment_i_wraps", returns("pushint 2147483647\nincrement_i\n"), "int -2147483648"},
        {"decrement_i_of_wide_int", returns(wideIntCode(int64_t{1} << 40) + "decrement_i\n"), "int -1"},
        {"add_i_wraps", returns("pushint 2147483647\npushbyte 1\nadd_i\n"), "int -2147483648"},
        {"add_i_of_doubles_uses_toint32", returns("pushdouble 4294967297.0\npushdouble 1.5\nadd_i\n"), "int 2"},
        {"subtract_i_wraps", returns("pushint -2147483648\npushbyte 1\nsubtract_i\n"), "int 2147483647"},
        {"multiply_i_wraps", returns("pushint 65536\npushint 65536\nmultiply_i\n"), "int 0"},
        // Integer atoms wider than 32 bits take their low 32 bits, as ToInt32 does.
        {"add_i_of_wide_ints_uses_low_bits", returns(wideIntCode((int64_t{1} << 40) + 5) + "pushbyte 3\nadd_i\n"),
         "int 8"},
        {"subtract_i_of_wide_negative_int", returns(wideIntCode(-(int64_t{1} << 40)) + "pushbyte 1\nsubtract_i\n"),
         "int -1"},
        {"multiply_i_of_wide_ints_uses_low_bits",
         returns(wideIntCode((int64_t{1} << 32) + 3) + wideIntCode((int64_t{1} << 33) - 1) + "multiply_i\n"), "int -3"},
        {"inclocal_i_of_wide_int_local",
         returns(wideIntCode((int64_t{1} << 32) + 0x7FFFFFFF) + "setlocal_1\ninclocal_i 1\ngetlocal_1\n"),
         "int -2147483648"},
        {"negate_i_of_min_int", returns("pushint -2147483648\nnegate_i\n"), "int -2147483648"},
        {"lshift_by_33_shifts_by_1", returns("pushbyte 1\npushbyte 33\nlshift\n"), "int 2"},
        {"lshift_into_sign", returns("pushbyte 1\npushbyte 31\nlshift\n"), "int -2147483648"},
        {"rshift_is_arithmetic", returns("pushbyte -8\npushbyte 1\nrshift\n"), "int -4"},
        {"urshift_of_minus_one_by_zero", returns("pushbyte -1\npushbyte 0\nurshift\n"), "int 4294967295"},
        {"bitand_of_wide_ints_uses_low_bits", returns(wideIntCode((int64_t{1} << 40) + 6) + "pushbyte 3\nbitand\n"),
         "int 2"},
        {"bitor_of_strings", returns("pushstring \"12\"\npushstring \"3\"\nbitor\n"), "int 15"},
        {"bitxor", returns("pushbyte 6\npushbyte 3\nbitxor\n"), "int 5"},
        {"bitnot_zero", returns("pushbyte 0\nbitnot\n"), "int -1"},
        {"sxi1", returns("pushbyte 3\nsxi1\n"), "int -1"},
        {"sxi8", returns("pushint 255\nsxi8\n"), "int -1"},
        {"sxi16", returns("pushint 32768\nsxi16\n"), "int -32768"},
        {"pushshort_sign_extends", returns("pushshort 65535\n"), "int -1"},
        {"pushbyte_sign_extends", returns("pushbyte 200\n"), "int -56"},
        {"convert_i_of_wide_int_keeps_low_bits", returns(wideIntCode((int64_t{1} << 32) + 5) + "convert_i\n"), "int 5"},
        {"convert_u_of_minus_one", returns("pushbyte -1\nconvert_u\n"), "int 4294967295"},
        {"convert_d_of_int", returns("pushbyte 3\nconvert_d\n"), "int 3"},
        {"convert_b_of_zero", returns("pushbyte 0\nconvert_b\n"), "false"},
        {"convert_b_of_nan", returns("pushnan\nconvert_b\n"), "false"},
        {"convert_s_of_null", returns("pushnull\nconvert_s\n"), "string 'null'"},
        {"coerce_s_of_undefined", returns("pushundefined\ncoerce_s\n"), "null"},
        {"coerce_o_of_undefined", returns("pushundefined\ncoerce_o\n"), "null"},
        {"coerce_to_int", returns("pushstring \"7\"\ncoerce int\n"), "int 7"},
        // Integer atoms outside the type's range are converted, not kept.
        {"coerce_int_of_wide_int_wraps", returns(wideIntCode((int64_t{1} << 32) + 5) + "coerce int\n"), "int 5"},
        {"coerce_int_of_2_31_wraps", returns(wideIntCode(int64_t{1} << 31) + "coerce int\n"), "int -2147483648"},
        {"coerce_uint_of_minus_one", returns("pushbyte -1\ncoerce uint\n"), "int 4294967295"},
        {"coerce_uint_of_2_32_wraps", returns(wideIntCode(int64_t{1} << 32) + "coerce uint\n"), "int 0"},
        {"not_of_empty_string", returns("pushstring \"\"\nnot\n"), "true"},
        {"typeof_null", returns("pushnull\ntypeof\n"), "string 'object'"},
        {"typeof_namespace", returns("pushnamespace package(\"u\")\ntypeof\n"), "string 'object'"},
        {"typeof_int", returns("pushbyte 1\ntypeof\n"), "string 'number'"},
        {"typeof_undefined", returns("pushundefined\ntypeof\n"), "string 'undefined'"},
        {"equals_null_undefined", returns("pushnull\npushundefined\nequals\n"), "true"},
        {"strictequals_null_undefined", returns("pushnull\npushundefined\nstrictequals\n"), "false"},
        {"strictequals_int_double", returns("pushbyte 1\npushdouble 1.0\nstrictequals\n"), "true"},
        {"equals_string_number", returns("pushstring \"1\"\npushbyte 1\nequals\n"), "true"},
        {"lessthan_nan_is_false", returns("pushnan\npushbyte 1\nlessthan\n"), "false"},
        {"greaterequals_nan_is_false", returns("pushbyte 1\npushnan\ngreaterequals\n"), "false"},
        {"lessequals_strings", returns("pushstring \"a\"\npushstring \"b\"\nlessequals\n"), "true"},
        {"lessthan_wide_ints", returns(wideIntCode(k53 - 1) + wideIntCode(k53 - 2) + "lessthan\n"), "false"},
        {"add_string_and_int", returns("pushstring \"1\"\npushbyte 2\nadd\n"), "string '12'"},
        {"add_null_and_int", returns("pushnull\npushbyte 1\nadd\n"), "int 1"},
        {"add_undefined_and_int", returns("pushundefined\npushbyte 1\nadd\n"), "double NaN"},
        {"add_boolean_and_int", returns("pushtrue\npushbyte 1\nadd\n"), "int 2"},
        {"add_string_and_null", returns("pushstring \"a\"\npushnull\nadd\n"), "string 'anull'"},
        {"add_doubles", returns("pushdouble 0.5\npushdouble 0.25\nadd\n"), "double 0.75"},
        {"add_minus_zeros", returns("pushbyte 0\nnegate\npushbyte 0\nnegate\nadd\n"), "double -0"},
        {"swap_and_dup", returns("pushbyte 1\npushbyte 2\nswap\ndup\nadd\n"), "int 2"},
        {"kill_makes_undefined", returns("pushbyte 1\nsetlocal_1\nkill 1\ngetlocal_1\n"), "undefined"},
        {"inclocal_of_int_local", returns("pushbyte 1\nsetlocal_1\ninclocal 1\ngetlocal_1\n"), "int 2"},
        {"declocal_i_wraps", returns("pushint -2147483648\nsetlocal_1\ndeclocal_i 1\ngetlocal_1\n"), "int 2147483647"},
    };
}

std::vector<Row> branchRows() {
    return {
        {"ifnlt_with_nan_branches", branch("pushnan\npushbyte 1\n", "ifnlt"), "string 'taken'"},
        {"iflt_with_nan_falls", branch("pushnan\npushbyte 1\n", "iflt"), "string 'fallen'"},
        {"ifnge_with_nan_branches", branch("pushbyte 1\npushnan\n", "ifnge"), "string 'taken'"},
        {"ifle_equal_ints", branch("pushbyte 3\npushbyte 3\n", "ifle"), "string 'taken'"},
        {"ifgt_doubles", branch("pushdouble 2.5\npushdouble 1.5\n", "ifgt"), "string 'taken'"},
        {"ifeq_nan_nan_falls", branch("pushnan\npushnan\n", "ifeq"), "string 'fallen'"},
        {"ifne_nan_nan_branches", branch("pushnan\npushnan\n", "ifne"), "string 'taken'"},
        {"ifeq_string_int", branch("pushstring \"2\"\npushbyte 2\n", "ifeq"), "string 'taken'"},
        {"ifstricteq_string_int_falls", branch("pushstring \"2\"\npushbyte 2\n", "ifstricteq"), "string 'fallen'"},
        {"ifstrictne_int_double_falls", branch("pushbyte 2\npushdouble 2.0\n", "ifstrictne"), "string 'fallen'"},
        {"iftrue_wide_int", branch(wideIntCode(int64_t{1} << 40), "iftrue"), "string 'taken'"},
        {"iffalse_of_zero_double", branch("pushbyte 0\nnegate\n", "iffalse"), "string 'taken'"},
        {"iftrue_of_object", branch("getlocal_0\n", "iftrue"), "string 'taken'"},
    };
}

// lookupswitch over three cases and a default.
std::string lookupswitch(const std::string& index) {
    return index +
           "lookupswitch D [C0, C1, C2]\nC0:\npushstring \"c0\"\nreturnvalue\nC1:\npushstring \"c1\"\nreturnvalue\n"
           "C2:\npushstring \"c2\"\nreturnvalue\nD:\npushstring \"default\"\nreturnvalue";
}

std::vector<Row> switchRows() {
    return {
        {"first_case", lookupswitch("pushbyte 0\n"), "string 'c0'"},
        {"last_case", lookupswitch("pushbyte 2\n"), "string 'c2'"},
        {"n_plus_1_takes_default", lookupswitch("pushbyte 3\n"), "string 'default'"},
        {"minus_one_takes_default", lookupswitch("pushbyte -1\n"), "string 'default'"},
    };
}

// Domain memory is the environment's default buffer of 1024 bytes.
std::vector<Row> memoryRows() {
    return {
        {"li32_at_size_minus_4", returns("pushint 1020\nli32\n"), "int 0"},
        {"li32_at_size_minus_3_throws", returns("pushint 1021\nli32\n"), "RangeError 1506"},
        {"li8_at_size_minus_1", returns("pushint 1023\nli8\n"), "int 0"},
        {"li8_at_size_throws", returns("pushint 1024\nli8\n"), "RangeError 1506"},
        {"negative_address_throws", returns("pushbyte -1\nli8\n"), "RangeError 1506"},
        {"lf64_at_size_minus_8", returns("pushint 1016\nlf64\n"), "int 0"},
        {"lf64_at_size_minus_7_throws", returns("pushint 1017\nlf64\n"), "RangeError 1506"},
        {"si32_then_li32_little_endian", returns("pushint 0x01020304\npushbyte 8\nsi32\npushbyte 8\nli8\n"), "int 4"},
        {"li32_is_signed", returns("pushbyte -2\npushbyte 0\nsi32\npushbyte 0\nli32\n"), "int -2"},
        {"li16_zero_extends", returns("pushbyte -2\npushbyte 0\nsi16\npushbyte 0\nli16\n"), "int 65534"},
        {"sf32_rounds_to_float", returns("pushdouble 0.1\npushbyte 0\nsf32\npushbyte 0\nlf32\n"),
         "double 0.10000000149011612"},
        {"debug_operands_are_skipped", returns("pushbyte 7\ndebug 1 \"x\" 200 0\npushbyte 1\nadd\n"), "int 8"},
        {"sf64_roundtrip", returns("pushdouble 0.1\npushbyte 0\nsf64\npushbyte 0\nlf64\n"), "double 0.1"},
        {"si8_at_size_throws_before_storing", returns("pushbyte 1\npushint 1024\nsi8\npushnull\n"), "RangeError 1506"},
    };
}

class InterpreterTest : public InterpreterWorld {};

TEST_F(InterpreterTest, ValueOperations) {
    for (const Row& row : valueRows())
        EXPECT_EQ(runTyped(scriptProgram(row.code, "", "locals=2")), row.expected) << row.name;
}

TEST_F(InterpreterTest, ConditionalBranches) {
    for (const Row& row : branchRows()) EXPECT_EQ(runTyped(scriptProgram(row.code)), row.expected) << row.name;
}

TEST_F(InterpreterTest, Lookupswitch) {
    for (const Row& row : switchRows()) EXPECT_EQ(runTyped(scriptProgram(row.code)), row.expected) << row.name;
}

TEST_F(InterpreterTest, DomainMemoryBounds) {
    for (const Row& row : memoryRows()) EXPECT_EQ(runTyped(scriptProgram(row.code)), row.expected) << row.name;
}

}  // namespace

namespace {

// A script with helper methods before it.
std::string withMethods(const std::string& methods, const std::string& code, const std::string& limits = "") {
    return scriptProgram(code, methods, limits);
}

std::vector<Row> scopeRows() {
    return {
        {"the_next_pushscope_is_the_global_scope_again", "popscope\npushtrue\npushscope\ngetglobalscope\nreturnvalue",
         "true"},
        {"pushwith_scopes_are_searched_first",
         "pushstring \"k\"\npushbyte 5\nnewobject 1\npushwith\nfindpropstrict k\ngetproperty k\nreturnvalue", "int 5"},
        {"getouterscope_of_a_closure", "newfunction h\npushnull\ncall 0\ngetlocal_0\nstrictequals\nreturnvalue",
         "true"},
    };
}

// Padding for wide frames: a frame of 470 atoms or more lives in the collector's scanned segments
// instead of the native stack.
std::string nops(int n) {
    std::string code;
    for (int i = 0; i < n; ++i) code += "nop\n";
    return code;
}

std::vector<Row> exceptionRows() {
    return {
        {"handler_gets_the_thrown_value",
         scriptProgram("a:\npushbyte 9\npushbyte 8\npushbyte 7\nthrow\nb:\nreturnvoid\nc:\nreturnvalue\n.try a b c"),
         "int 7"},
        {"handler_that_throws_is_caught_by_the_same_table",
         scriptProgram("a:\npushbyte 1\nthrow\nb:\nreturnvoid\nc:\npop\nd:\npushbyte 2\nthrow\ne:\nreturnvoid\n"
                       "g:\nreturnvalue\n.try a b c\n.try d e g"),
         "int 2"},
        {"scope_stack_resets_to_depth_zero",
         scriptProgram("a:\nnewobject 0\npushscope\npushbyte 3\nthrow\nb:\nreturnvoid\nc:\npop\npushtrue\npushscope\n"
                       "getscopeobject 0\nreturnvalue\n.try a b c"),
         "true"},
        {"typed_handler_lets_other_values_pass",
         scriptProgram("a:\nb:\npushstring \"s\"\nthrow\nc:\nreturnvoid\nd:\npop\npushstring \"typed\"\nreturnvalue\n"
                       "e:\npop\npushstring \"any\"\nreturnvalue\n.try b c d type=TypeError\n.try a c e"),
         "string 'any'"},
        {"typed_handler_catches_its_type",
         scriptProgram("a:\npushnull\ngetproperty x\npop\nb:\nreturnvoid\nc:\npop\npushstring \"typed\"\nreturnvalue\n"
                       ".try a b c type=TypeError"),
         "string 'typed'"},
        {"uncaught_error_leaves_the_script", scriptProgram("pushnull\ngetproperty x\nreturnvalue"), "TypeError 1009"},
        {"uncaught_value_leaves_the_script", scriptProgram("pushbyte 4\nthrow"), "thrown 4"},
        {"nested_invocations_unwind",
         withMethods(
             ".method inner ()\n.body inner\npushstring \"deep\"\nthrow\n.end\n"
             ".method middle ()\n.body middle locals=500\n" +
                 nops(500) +
                 "a:\nnewfunction inner\npushnull\ncall 0\nreturnvalue\n"
                 "b:\nreturnvoid\nc:\npushstring \"middle caught\"\nreturnvalue\n.try a b c type=TypeError\n.end\n"
                 ".method ok ()\n.body ok\npushstring \"again\"\nreturnvalue\n.end\n",
             "a:\nnewfunction middle\npushnull\ncall 0\npop\nb:\nreturnvoid\nc:\nnewfunction ok\npushnull\n"
             "call 0\nadd\nreturnvalue\n.try a b c"),
         "string 'deepagain'"},
        {"error_of_a_callee_matched_at_the_call",
         withMethods(".method bad ()\n.body bad\npushnull\npushbyte 0\nconstruct 0\nreturnvalue\n.end\n",
                     "pushbyte 1\na:\nnewfunction bad\npushnull\ncall 0\nb:\nreturnvalue\nc:\npop\n"
                     "pushstring \"caught\"\nreturnvalue\n.try a b c"),
         "string 'caught'"},
    };
}

std::vector<Row> objectRows() {
    const std::string rt = "{package(\"\")}::[]";
    return {
        {"newobject_keeps_the_first_of_a_repeated_name",
         returns("pushstring \"a\"\npushbyte 1\npushstring \"a\"\npushbyte 2\nnewobject 2\ngetproperty a\n"), "int 1"},
        {"newarray_in_stack_order", returns("pushbyte 5\npushbyte 6\nnewarray 2\npushbyte 1\ngetproperty " + rt + "\n"),
         "int 6"},
        {"array_minus_one_is_a_name", returns("pushbyte 5\nnewarray 1\npushbyte -1\ngetproperty " + rt + "\n"),
         "undefined"},
        {"index_store_and_read",
         returns("newarray 0\nsetlocal_1\ngetlocal_1\npushbyte 3\npushbyte 9\nsetproperty " + rt +
                 "\ngetlocal_1\npushbyte 3\ngetproperty " + rt + "\n"),
         "int 9"},
        {"dynamic_property_by_string_name",
         returns("newobject 0\nsetlocal_1\ngetlocal_1\npushstring \"k\"\npushbyte 7\nsetproperty " + rt +
                 "\ngetlocal_1\ngetproperty k\n"),
         "int 7"},
        {"delete_by_name",
         returns("pushstring \"k\"\npushbyte 1\nnewobject 1\nsetlocal_1\ngetlocal_1\ndeleteproperty k\npop\n"
                 "getlocal_1\ngetproperty k\n"),
         "undefined"},
        {"in_finds_a_property", returns("pushstring \"k\"\npushstring \"k\"\npushbyte 1\nnewobject 1\nin\n"), "true"},
        {"getproperty_of_undefined", returns("pushundefined\ngetproperty x\n"), "TypeError 1010"},
        {"call_of_a_non_function", returns("pushbyte 1\npushnull\ncall 0\n"), "TypeError 1006"},
        {"construct_of_a_non_object", returns("pushbyte 1\nconstruct 0\n"), "TypeError 1007"},
        {"pushscope_of_null", returns("pushnull\npushscope\npushnull\n"), "TypeError 1009"},
        {"convert_o_of_undefined", returns("pushundefined\nconvert_o\n"), "TypeError 1010"},
        {"findpropstrict_of_an_unknown_name", returns("findpropstrict nowhere\n"), "ReferenceError 1065"},
        {"findproperty_of_an_unknown_name_is_the_global", returns("findproperty nowhere\ngetlocal_0\nstrictequals\n"),
         "true"},
        {"instanceof_the_constructing_function",
         returns("newfunction g\nsetlocal_1\ngetlocal_1\nconstruct 0\ngetlocal_1\ninstanceof\n"), "true"},
        {"finddef_answers_the_defining_script",
         returns("finddef Array\ngetproperty Array\ngetlex Array\nstrictequals\n"), "true"},
        {"finddef_twice_hits_the_cache", returns("finddef Array\nfinddef Array\nstrictequals\n"), "true"},
        {"finddef_of_an_unknown_name", returns("finddef nowhere\n"), "ReferenceError 1065"},
        {"instanceof_array", returns("newarray 0\ngetlex Array\ninstanceof\n"), "true"},
        {"istypelate_object_as_array", returns("newobject 0\ngetlex Array\nistypelate\n"), "false"},
        {"astypelate_array_as_array", returns("newarray 0\ngetlex Array\nastypelate\ngetlex Array\nistypelate\n"),
         "true"},
        {"instanceof_another_function", returns("newfunction g\nconstruct 0\nnewfunction g\ninstanceof\n"), "false"},
        {"astype_object_as_array", returns("newobject 0\nastype Array\n"), "null"},
        {"instanceof_a_non_class", returns("newobject 0\npushbyte 1\ninstanceof\n"), "TypeError 1040"},
        {"istypelate_of_a_non_class", returns("newobject 0\nnewobject 0\nistypelate\n"), "TypeError 1041"},
        {"istypelate_of_an_int", returns("newobject 0\npushbyte 3\nistypelate\n"), "TypeError 1041"},
        {"astypelate_of_a_string", returns("newobject 0\npushstring \"Array\"\nastypelate\n"), "TypeError 1041"},
        {"istypelate_of_null", returns("newobject 0\npushnull\nistypelate\n"), "TypeError 1009"},
        {"hasnext2_sums_the_values",
         returns(
             "pushstring \"a\"\npushbyte 1\npushstring \"b\"\npushbyte 2\nnewobject 2\nsetlocal_1\npushbyte 0\n"
             "setlocal_2\npushbyte 0\nsetlocal_3\njump C\nL:\nlabel\ngetlocal_3\ngetlocal_1\ngetlocal_2\nnextvalue\n"
             "add\nsetlocal_3\nC:\nhasnext2 1 2\niftrue L\ngetlocal_3\n"),
         "int 3"},
    };
}

std::vector<Row> callRows() {
    const std::string f =
        ".method f (int, int) optional=(int(5))\n.body f\ngetlocal_1\ngetlocal_2\nadd\nreturnvalue\n.end\n";
    return {
        {"call_with_all_arguments",
         withMethods(f, returns("newfunction f\npushnull\npushbyte 1\npushbyte 2\ncall 2\n")), "int 3"},
        {"missing_optional_gets_its_default", withMethods(f, returns("newfunction f\npushnull\npushbyte 1\ncall 1\n")),
         "int 6"},
        {"too_few_arguments", withMethods(f, returns("newfunction f\npushnull\ncall 0\n")), "ArgumentError 1063"},
        {"argument_coerced_to_int", withMethods(f, returns("newfunction f\npushnull\npushstring \"4\"\ncall 1\n")),
         "int 9"},
        {"rest_array_holds_the_extra_arguments",
         withMethods(".method g (int) rest\n.body g\ngetlocal_2\npushbyte 1\ngetproperty {package(\"\")}::[]\n"
                     "returnvalue\n.end\n",
                     returns("newfunction g\npushnull\npushbyte 1\npushbyte 2\npushbyte 3\ncall 3\n")),
         "int 3"},
        {"rest_wins_over_arguments",
         withMethods(".method g (int) rest arguments\n.body g\ngetlocal_2\npushbyte 0\n"
                     "getproperty {package(\"\")}::[]\nreturnvalue\n.end\n",
                     returns("newfunction g\npushnull\npushbyte 1\npushbyte 2\ncall 2\n")),
         "int 2"},
        {"arguments_object_holds_every_argument",
         withMethods(".method g (int) arguments\n.body g\ngetlocal_2\npushbyte 0\n"
                     "getproperty {package(\"\")}::[]\nreturnvalue\n.end\n",
                     returns("newfunction g\npushnull\npushbyte 1\npushbyte 2\ncall 2\n")),
         "int 1"},
        {"missing_locals_read_undefined",
         withMethods(".method g ()\n.body g locals=3\ngetlocal_2\nreturnvalue\n.end\n",
                     returns("newfunction g\npushnull\ncall 0\n")),
         "undefined"},
        {"return_coerced_to_int",
         withMethods(".method g () : int\n.body g\npushdouble 2.5\nreturnvalue\n.end\n",
                     returns("newfunction g\npushnull\ncall 0\n")),
         "int 2"},
        {"return_of_a_string_as_string",
         withMethods(".method g () : String\n.body g\npushstring \"s\"\nreturnvalue\n.end\n",
                     returns("newfunction g\npushnull\ncall 0\n")),
         "string 's'"},
        {"returnvoid_as_string_is_null",
         withMethods(".method g () : String\n.body g\nreturnvoid\n.end\n",
                     returns("newfunction g\npushnull\ncall 0\n")),
         "null"},
        {"receiver_is_local_zero",
         withMethods(".method g ()\n.body g\ngetlocal_0\nreturnvalue\n.end\n",
                     returns("newfunction g\npushstring \"me\"\ncall 0\n")),
         "string 'me'"},
        {"callproperty_of_a_function_value",
         withMethods(".method g ()\n.body g\ngetlocal_0\ngetproperty k\nreturnvalue\n.end\n",
                     returns("pushstring \"k\"\npushbyte 8\npushstring \"g\"\nnewfunction g\nnewobject 2\n"
                             "callproperty g 0\n")),
         "int 8"},
        {"callpropvoid_drops_the_result",
         withMethods(".method g ()\n.body g\npushbyte 1\nreturnvalue\n.end\n",
                     returns("pushstring \"g\"\nnewfunction g\nnewobject 1\ncallpropvoid g 0\npushstring \"done\"\n")),
         "string 'done'"},
        {"callproperty_passes_the_object_as_receiver",
         withMethods(".method g ()\n.body g\ngetlocal_0\nreturnvalue\n.end\n",
                     "pushstring \"g\"\nnewfunction g\nnewobject 1\nsetlocal_1\ngetlocal_1\ncallproperty g 0\n"
                     "getlocal_1\nstrictequals\nreturnvalue",
                     "locals=2"),
         "true"},
        {"callproplex_passes_null_as_receiver",
         withMethods(".method g ()\n.body g\ngetlocal_0\nreturnvalue\n.end\n",
                     "pushstring \"g\"\nnewfunction g\nnewobject 1\nsetlocal_1\ngetlocal_1\ncallproplex g 0\n"
                     "getlocal_1\nstrictequals\nreturnvalue",
                     "locals=2"),
         "false"},
        {"recursion_through_the_global",
         withMethods(
             ".method fib (int) : int\n.body fib\ngetlocal_1\npushbyte 2\nifge R\ngetlocal_1\nreturnvalue\nR:\n"
             "getglobalscope\ngetlocal_1\npushbyte 1\nsubtract\ncallproperty fib 1\ngetglobalscope\ngetlocal_1\n"
             "pushbyte 2\nsubtract\ncallproperty fib 1\nadd\nreturnvalue\n.end\n",
             "getlocal_0\nnewfunction fib\nsetproperty fib\ngetlocal_0\npushbyte 15\ncallproperty fib 1\n"
             "returnvalue"),
         "int 610"},
    };
}

TEST_F(InterpreterTest, ExceptionDispatch) {
    for (const Row& row : exceptionRows()) EXPECT_EQ(runTyped(row.code), row.expected) << row.name;
    // Every invocation unlinked its frames, caught or not.
    EXPECT_EQ(core()->currentMethodFrame(), nullptr);
    EXPECT_EQ(core()->currentExceptionFrame(), nullptr);
}

TEST_F(InterpreterTest, PropertiesAndObjects) {
    const std::string g = ".method g ()\n.body g\nreturnvoid\n.end\n";
    for (const Row& row : objectRows())
        EXPECT_EQ(runTyped(scriptProgram(row.code, g, "locals=4")), row.expected) << row.name;
}

// A header may declare a stack and scope stack of tens of millions of entries for a body of a few
// bytes; the frame holds what the code can use, as the verifier's states do.
TEST_F(InterpreterTest, FrameIsSizedByTheCodeNotTheHeader) {
    EXPECT_EQ(runTyped(scriptProgram("pushbyte 1\nreturnvalue", "", "maxstack=60000000 maxscope=60000000")), "int 1");
}

TEST_F(InterpreterTest, ScopeStack) {
    const std::string h = ".method h ()\n.body h\ngetouterscope 0\nreturnvalue\n.end\n";
    for (const Row& row : scopeRows()) EXPECT_EQ(runTyped(scriptProgram(row.code, h)), row.expected) << row.name;
}

TEST_F(InterpreterTest, CallsParametersAndReturns) {
    for (const Row& row : callRows()) EXPECT_EQ(runTyped(row.code), row.expected) << row.name;
}

}  // namespace
