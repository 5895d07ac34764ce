#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;
class BitmapFilter;

// The legacy filter classes of zorvel.filters: script handles on native filters. Method 0 is the
// constructor (1000 too for the gradient bevel of class 1108); property k has getter 2k + 1 and
// setter 2k + 2.
constexpr uint32_t kNativeDropShadowFilterClass = 1101;
constexpr uint32_t kNativeBlurFilterClass = 1102;
constexpr uint32_t kNativeGlowFilterClass = 1103;
constexpr uint32_t kNativeBevelFilterClass = 1107;
constexpr uint32_t kNativeGradientFilterClass = 1108;
constexpr uint32_t kNativeConvolutionFilterClass = 1109;
constexpr uint32_t kNativeColorMatrixFilterClass = 1110;
constexpr uint32_t kNativeDisplacementMapFilterClass = 1111;
// BitmapFilter.prototype.clone (id 1).
constexpr uint32_t kNativeFilterCloneClass = 1112;

// Object types of filter objects, one per class: 28 drop shadow to 36 displacement map.
constexpr uint8_t kObjectFirstFilter = 28;
constexpr uint8_t kObjectLastFilter = 36;

void DropShadowFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void BlurFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void GlowFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void BevelFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void GradientFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void ConvolutionFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void ColorMatrixFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void DisplacementMapFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void FilterCloneDispatchProc(ActionInterpreter* in, NativeCallInfo* call);

// A new legacy object for a native filter (a clip's filter list as script sees it): of the
// script class zorvel.filters.<name> when script still has it, holding a copy of the filter; a
// plain object otherwise. Returns whether the class was found.
bool MakeLegacyFilterObject(ActionInterpreter* in, const BitmapFilter& filter, ScriptAtom* out);
// The native filter a filter object holds; null for any other value.
const BitmapFilter* LegacyFilterOf(ScriptAtom value);
