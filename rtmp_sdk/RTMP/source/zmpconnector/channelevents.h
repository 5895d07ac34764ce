#pragma once

// The event-source and property-sheet types of the common layer, for connector code that also
// uses the AMF value tree. Both layers name a type PropertyValue at global scope (the sheet's
// variant alias and the AMF value template); here the sheet's alias is seen under another name.
// A type alias changes no linkage, so the sheets are the same types as everywhere else.
// Include this header before any other header that brings in zmpcommon/propertysheet.h.

#define PropertyValue PropertySheetValue
#include "zmpcommon/ipropertysheet.h"
#include "zmpcommon/propertysheet.h"
#undef PropertyValue
