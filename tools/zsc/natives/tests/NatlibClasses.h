#pragma once
// The C++ types and creators of the natlib library's native classes Shape and Sensor, as the native class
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

struct SensorClass {
    char bytes[56];
};
ClassClosure* createSensorClass(VTable* cvtable);
