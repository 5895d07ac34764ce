#pragma once

// Checks a parsed program for what the grammar cannot see and lays out its classes.
//
// Names: var and const live in their function's scope, as the library reads them; JavaScript
// scopes const to its block and gives a loop body a fresh const each turn. Programs whose
// readings would differ are refused: a const used outside its block or before its declaration,
// a const of a loop captured by a closure, an assignment to a const. Parameter defaults must be
// constants. super(...) belongs in constructors of derived classes, which must call it; super.x
// in class members. A function or class name is declared once in its scope.
//
// Classes: each gets its slots (fields, numbered from 1 in declaration order, instance and
// static apart) and its methods and accessors; duplicate members and inheritance cycles among
// the file's classes are refused, and so are classes defined in a block or a function.

#include "zsc/lang/Ast.h"

#include <string>
#include <vector>

struct SlotInfo {
    std::string name;
    std::string type;  // "*" when not annotated
    bool isStatic = false;
    bool isConst = false;
    int slotId = 0;
    const Node* initialiser = nullptr;
};

struct MethodDecl {
    enum Kind { kMethod, kGetter, kSetter, kConstructor };
    std::string name;
    Kind kind = kMethod;
    bool isStatic = false;
    const Node* function = nullptr;
};

struct ClassInfo {
    std::string name;
    std::string base;  // empty without extends
    std::vector<SlotInfo> slots;
    std::vector<MethodDecl> methods;
    const Node* node = nullptr;

    const SlotInfo* slot(const std::string& name, bool isStatic) const;
};

struct SemaResult {
    std::vector<ClassInfo> classes;  // in source order

    const ClassInfo* findClass(const std::string& name) const;
};

SemaResult analyze(const Node& program, Diagnostics& diags);
