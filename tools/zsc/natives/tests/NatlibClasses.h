#pragma once
// The C++ types and creator of the natlib library's native class Shape, as the native class
// rows see them (data/natives.map includes this header).

class ClassClosure;
class VTable;

struct ShapeClass {
    char bytes[72];
};
struct ShapeObject {
    char bytes[40];
};
ClassClosure* createShapeClass(VTable* cvtable);
