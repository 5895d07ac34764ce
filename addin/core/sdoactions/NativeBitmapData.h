#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;
class BitmapDataStore;

// Native class 1100, zorvel.display.BitmapData: legacy script handles on script bitmap pixels.
// Methods 0 the constructor, 1 to 24 the members in the order getPixel, setPixel, fillRect,
// copyPixels, applyFilter, scroll, threshold, draw, pixelDissolve, getPixel32, setPixel32,
// floodFill, getColorBoundsRect, perlinNoise, colorTransform, hitTest, paletteMap, merge, noise,
// copyChannel, clone, dispose, generateFilterRect, compare; 40 the class's loadBitmap; getters
// 100 width, 102 height, 104 rectangle, 106 transparent, each setter the getter's id + 1 (read
// only: -1). Members never raise errors: failures are negative results.
constexpr uint32_t kNativeBitmapDataClass = 1100;
// The object type of BitmapData objects.
constexpr uint8_t kObjectBitmapData = 27;

// A BitmapData object's native data: one holder reference on the store, released with the object
// (display objects and filters that show the pixels hold their own).
class LegacyBitmapData : public ScriptNativeData {
public:
    // Takes a holder reference on the store. With an account the bitmap is the script's own: its
    // pixel bytes count there while the object holds them.
    explicit LegacyBitmapData(BitmapDataStore* store, int64_t* account = nullptr);
    ~LegacyBitmapData() override;
    LegacyBitmapData(const LegacyBitmapData&) = delete;
    LegacyBitmapData& operator=(const LegacyBitmapData&) = delete;
    BitmapDataStore* Store() const { return m_store; }
    // Brings the account to the bytes the store's canvas holds now (none once disposed).
    void UpdateMemoryAccounting();

private:
    BitmapDataStore* m_store;
    int64_t* m_account;
    int64_t m_accounted = 0;
};

void BitmapDataDispatchProc(ActionInterpreter* in, NativeCallInfo* call);

// The store of a BitmapData object; null for any other value (a disposed object's store has no
// content).
BitmapDataStore* GetBitmapData(ScriptAtom value);
// A new BitmapData object on the store (which it references): of the prototype of the global
// zorvel.display.BitmapData, with that class as its constructor member; undefined (the store
// not referenced) when script removed the class or its prototype.
ScriptAtom NewScriptBitmapData(ActionInterpreter* in, BitmapDataStore* store);
// Replaces an object argument by a plain object holding number copies of its matrix members (a,
// b, c, d, tx, ty; those missing stay missing), so that reading it later runs no script.
void SnapshotMatrixArg(ActionInterpreter* in, ScriptAtom* slot);
// Releases a holder reference, freeing the store with its last holder.
void ReleaseBitmapData(BitmapDataStore* store);
