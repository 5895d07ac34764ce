#pragma once
// Creators of builtin class objects whose C++ class has no creator of its own.

class ClassClosure;
class VTable;

// The class object of the script class Class.
ClassClosure* createClassClass(VTable* cvtable);
