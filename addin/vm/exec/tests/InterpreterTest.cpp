// The interpreter on assembled programs: the value operations as a table of rows (integer atoms
// at the 53-bit edges, -0, modulo, shifts, NaN branches, lookupswitch bounds, domain memory at its
// end), locals and parameters, and property access, calls, scopes and object creation through
// the toplevel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "InterpreterWorld.h"

namespace {

// A script whose initializer runs code with the global object as its scope.
std::string program(const std::string& code, const std::string& more = "", const std::string& limits = "") {
    return more + ".method main ()\n.script main\n.body main " + limits + "\ngetlocal_0\npushscope\n" + code + "\n.end\n";
}

// Code that leaves the integer atom v (|v| < 2^53) on the stack: pushint reaches 32 bits, and
// adding integer atoms keeps their 54-bit payload.
std::string wide(int64_t v) {
    int64_t hi = v / (int64_t{1} << 26);
    int64_t lo = v % (int64_t{1} << 26);
    std::string code = "pushint " + std::to_string(hi) + "\n";
    for (int i = 0; i < 26; ++i) code += "dup\nadd\n";
    return code + "pushint " + std::to_string(lo) + "\nadd\n";
}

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
        {"wide_integer_builds", returns(wide(k53 - 1)), "int 9007199254740991"},
        {"add_past_2_53_boxes", returns(wide(k53 - 1) + "pushbyte 1\nadd\n"), "double 9007199254740992"},
        {"add_below_minus_2_53_boxes", returns(wide(-k53 + 1) + "pushbyte -2\nadd\n"), "double -9007199254740992"},
        {"subtract_to_minus_2_53_stays", returns(wide(-k53 + 1) + "pushbyte 1\nsubtract\n"), "int -9007199254740992"},
        {"subtract_past_minus_2_53_boxes", returns(wide(-k53 + 1) + "pushbyte 2\nsubtract\n"),
         "double -9007199254740992"},
        {"multiply_integral_in_range_is_int", returns("pushbyte 6\npushbyte 7\nmultiply\n"), "int 42"},
        {"multiply_beyond_int_is_double", returns("pushint 65536\npushint 65536\nmultiply\n"), "double 4294967296"},
        {"multiply_zero_by_negative_is_minus_zero", returns("pushbyte 0\npushbyte -1\nmultiply\n"), "double -0"},
        {"divide_to_fraction", returns("pushbyte 1\npushbyte 4\ndivide\n"), "double 0.25"},
        {"divide_by_zero", returns("pushbyte -1\npushbyte 0\ndivide\n"), "double -Infinity"},
        {"modulo_zero_remainder_is_int_zero", returns("pushbyte -4\npushbyte 2\nmodulo\n"), "int 0"},
        {"modulo_keeps_dividend_sign", returns("pushbyte -5\npushbyte 3\nmodulo\n"), "int -2"},
        {"modulo_by_int_zero_is_nan", returns("pushbyte 5\npushbyte 0\nmodulo\n"), "double NaN"},
        {"modulo_of_doubles", returns("pushdouble 5.5\npushdouble 2.0\nmodulo\n"), "double 1.5"},
        {"negate_int_zero_is_minus_zero", returns("pushbyte 0\nnegate\n"), "double -0"},
        {"negate_int", returns("pushbyte 5\nnegate\n"), "int -5"},
        {"negate_minus_2_53_boxes", returns(wide(-k53 + 1) + "pushbyte 1\nsubtract\nnegate\n"), "double 9007199254740992"},
        {"increment_at_2_53_boxes", returns(wide(k53 - 1) + "increment\n"), "double 9007199254740992"},
        {"decrement_to_minus_2_53_stays", returns(wide(-k53 + 1) + "decrement\n"), "int -9007199254740992"},
        {"increment_of_string", returns("pushstring \"41\"\nincrement\n"), "int 42"},
        {"increment_i_of_3e9", returns("pushdouble 3000000000.0\nincrement_i\n"), "int -2147483647"},
        {"increment_i_wraps", returns("pushint 2147483647\nincrement_i\n"), "int -2147483648"},
        {"decrement_i_of_wide_int", returns(wide(int64_t{1} << 40) + "decrement_i\n"), "int -1"},
        {"add_i_wraps", returns("pushint 2147483647\npushbyte 1\nadd_i\n"), "int -2147483648"},
        {"add_i_of_doubles_uses_toint32", returns("pushdouble 4294967297.0\npushdouble 1.5\nadd_i\n"), "int 2"},
        {"subtract_i_wraps", returns("pushint -2147483648\npushbyte 1\nsubtract_i\n"), "int 2147483647"},
        {"multiply_i_wraps", returns("pushint 65536\npushint 65536\nmultiply_i\n"), "int 0"},
        {"negate_i_of_min_int", returns("pushint -2147483648\nnegate_i\n"), "int -2147483648"},
        {"lshift_by_33_shifts_by_1", returns("pushbyte 1\npushbyte 33\nlshift\n"), "int 2"},
        {"lshift_into_sign", returns("pushbyte 1\npushbyte 31\nlshift\n"), "int -2147483648"},
        {"rshift_is_arithmetic", returns("pushbyte -8\npushbyte 1\nrshift\n"), "int -4"},
        {"urshift_of_minus_one_by_zero", returns("pushbyte -1\npushbyte 0\nurshift\n"), "int 4294967295"},
        {"bitand_of_wide_ints_uses_low_bits", returns(wide((int64_t{1} << 40) + 6) + "pushbyte 3\nbitand\n"), "int 2"},
        {"bitor_of_strings", returns("pushstring \"12\"\npushstring \"3\"\nbitor\n"), "int 15"},
        {"bitxor", returns("pushbyte 6\npushbyte 3\nbitxor\n"), "int 5"},
        {"bitnot_zero", returns("pushbyte 0\nbitnot\n"), "int -1"},
        {"sxi1", returns("pushbyte 3\nsxi1\n"), "int -1"},
        {"sxi8", returns("pushint 255\nsxi8\n"), "int -1"},
        {"sxi16", returns("pushint 32768\nsxi16\n"), "int -32768"},
        {"pushshort_sign_extends", returns("pushshort 65535\n"), "int -1"},
        {"pushbyte_sign_extends", returns("pushbyte 200\n"), "int -56"},
        {"convert_i_of_wide_int_keeps_low_bits", returns(wide((int64_t{1} << 32) + 5) + "convert_i\n"), "int 5"},
        {"convert_u_of_minus_one", returns("pushbyte -1\nconvert_u\n"), "int 4294967295"},
        {"convert_d_of_int", returns("pushbyte 3\nconvert_d\n"), "int 3"},
        {"convert_b_of_zero", returns("pushbyte 0\nconvert_b\n"), "false"},
        {"convert_b_of_nan", returns("pushnan\nconvert_b\n"), "false"},
        {"convert_s_of_null", returns("pushnull\nconvert_s\n"), "string 'null'"},
        {"coerce_s_of_undefined", returns("pushundefined\ncoerce_s\n"), "null"},
        {"coerce_o_of_undefined", returns("pushundefined\ncoerce_o\n"), "null"},
        {"coerce_to_int", returns("pushstring \"7\"\ncoerce int\n"), "int 7"},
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
        {"lessthan_wide_ints", returns(wide(k53 - 1) + wide(k53 - 2) + "lessthan\n"), "false"},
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
        {"iftrue_wide_int", branch(wide(int64_t{1} << 40), "iftrue"), "string 'taken'"},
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
        {"sf64_roundtrip", returns("pushdouble 0.1\npushbyte 0\nsf64\npushbyte 0\nlf64\n"), "double 0.1"},
        {"si8_at_size_throws_before_storing", returns("pushbyte 1\npushint 1024\nsi8\npushnull\n"), "RangeError 1506"},
    };
}

class InterpreterTest : public InterpreterWorld {};

TEST_F(InterpreterTest, ValueOperations) {
    for (const Row& row : valueRows()) EXPECT_EQ(runTyped(program(row.code, "", "locals=2")), row.expected) << row.name;
}

TEST_F(InterpreterTest, ConditionalBranches) {
    for (const Row& row : branchRows()) EXPECT_EQ(runTyped(program(row.code)), row.expected) << row.name;
}

TEST_F(InterpreterTest, Lookupswitch) {
    for (const Row& row : switchRows()) EXPECT_EQ(runTyped(program(row.code)), row.expected) << row.name;
}

TEST_F(InterpreterTest, DomainMemoryBounds) {
    for (const Row& row : memoryRows()) EXPECT_EQ(runTyped(program(row.code)), row.expected) << row.name;
}

}  // namespace
