#pragma once

class BitmapDataObject;
class BitmapDataStore;
class SObject;
class ZvmCore;
class ZvmObject;

// What the geometry package reads of the display package above it (GeometryHooks::s_hooks):
// the nodes of the display objects that 3D matrices and projections are bound to, and the pixels
// of the BitmapData objects that filters and shaders take. Filled once for the process by
// InstallScriptHostHooks: the display package fills all (InstallGeometryHooks).
struct GeometryHooks {
    // The node of a display object; null while it has none.
    SObject* (*displayNode)(ZvmObject* displayObject) = nullptr;
    // The object as a BitmapData, else null; its pixels (null once disposed) go to *pixels.
    BitmapDataObject* (*bitmapData)(ZvmObject* object, BitmapDataStore** pixels) = nullptr;
    // A new BitmapData over the store's pixels.
    ZvmObject* (*newBitmapData)(ZvmCore* core, BitmapDataStore* store) = nullptr;

    static GeometryHooks s_hooks;
};
