#pragma once
// The Array methods that change their receiver, each on an array of its own in a shared object's
// data (and one on an array nested in an object there): the rows the local and the remote
// shared-object tests apply to data and read back from wherever the data went.
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "LegacyCode.h"

namespace arraychanges {

using namespace legacycode;

// An array literal of the values, first value first.
inline std::string ArrayOf(std::initializer_list<std::string> values) { return Args(values) + "initArray\n"; }
// {k: value}
inline std::string Keyed(int value) { return Str("k") + Num(value) + Num(1) + "initObject\n"; }

struct ArrayChange {
    // The property of data; the array is data.NAME, or data.NAME.inner for the nested one.
    std::string name;
    std::string initial;
    // The call on the array at the path, its result dropped.
    std::string (*change)(const std::string& array);
    // The array at the path as text, after the change.
    std::string (*read)(const std::string& array);
    bool nested = false;
    std::string expected;
};

inline std::string Joined(const std::string& array) { return CallMethod(array, "join", {}); }
inline std::string Keys(const std::string& array) {
    return Join({Get(array + ".0.k"), Str(","), Get(array + ".1.k"), Str(","), Get(array + ".2.k")});
}

inline const std::vector<ArrayChange>& Rows() {
    static const std::vector<ArrayChange> rows = {
        {"push", ArrayOf({Num(1), Num(2), Num(3)}),
         [](const std::string& a) {
             return CallMethod(a, "push", {Num(4), Num(5)}) + "pop\n";
         },
         Joined, false, "1,2,3,4,5"},
        {"pop", ArrayOf({Num(1), Num(2), Num(3)}),
         [](const std::string& a) { return CallMethod(a, "pop", {}) + "pop\n"; }, Joined, false, "1,2"},
        {"shift", ArrayOf({Num(1), Num(2), Num(3)}),
         [](const std::string& a) { return CallMethod(a, "shift", {}) + "pop\n"; }, Joined, false, "2,3"},
        {"unshift", ArrayOf({Num(1), Num(2), Num(3)}),
         [](const std::string& a) { return CallMethod(a, "unshift", {Num(0)}) + "pop\n"; }, Joined, false, "0,1,2,3"},
        {"splice", ArrayOf({Num(1), Num(2), Num(3)}),
         [](const std::string& a) {
             return CallMethod(a, "splice", {Num(1), Num(1), Str("x"), Str("y")}) + "pop\n";
         },
         Joined, false, "1,x,y,3"},
        {"sort", ArrayOf({Num(3), Num(1), Num(2)}),
         [](const std::string& a) { return CallMethod(a, "sort", {}) + "pop\n"; }, Joined, false, "1,2,3"},
        {"reverse", ArrayOf({Num(1), Num(2), Num(3)}),
         [](const std::string& a) { return CallMethod(a, "reverse", {}) + "pop\n"; }, Joined, false, "3,2,1"},
        {"sortOn", ArrayOf({Keyed(2), Keyed(3), Keyed(1)}),
         [](const std::string& a) { return CallMethod(a, "sortOn", {Str("k")}) + "pop\n"; }, Keys, false, "1,2,3"},
        {"nested", Str("inner") + ArrayOf({Num(1), Num(2)}) + Num(1) + "initObject\n",
         [](const std::string& a) { return CallMethod(a, "push", {Num(3)}) + "pop\n"; }, Joined, true, "1,2,3"},
    };
    return rows;
}

// The data object that holds a row's array, by the row's name.
using DataOf = std::function<std::string(const std::string& name)>;

inline std::string ArrayPath(const DataOf& data, const ArrayChange& row) {
    return data(row.name) + "." + row.name + (row.nested ? ".inner" : "");
}

// Every row's array made in its data.
inline std::string MakeAll(const DataOf& data) {
    std::string script;
    for (const ArrayChange& row : Rows()) script += SetMember(data(row.name), row.name, row.initial);
    return script;
}

// Every row's change applied to its array.
inline std::string ChangeAll(const DataOf& data) {
    std::string script;
    for (const ArrayChange& row : Rows()) script += row.change(ArrayPath(data, row));
    return script;
}

// Traces "NAME TEXT" for every row's array.
inline std::string TraceAll(const DataOf& data) {
    std::string script;
    for (const ArrayChange& row : Rows()) script += TraceJoined(row.name + " ", row.read(ArrayPath(data, row)));
    return script;
}

inline std::vector<std::string> ExpectedAll() {
    std::vector<std::string> lines;
    for (const ArrayChange& row : Rows()) lines.push_back(row.name + " " + row.expected);
    return lines;
}

}  // namespace arraychanges
