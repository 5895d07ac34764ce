#pragma once

class BitmapDataObject;
class BitmapDataStore;
class ZvmObject;

// What the custom cursors reach of the display package (MouseClass::s_hooks), filled once for the
// process by InstallScriptHostHooks.
struct MouseCursorHooks {
    // The object as a BitmapData with its pixels (none once disposed); null for another object.
    BitmapDataObject* (*bitmapData)(ZvmObject* object, BitmapDataStore** pixels) = nullptr;
};
