#include "core/GPUResource.h"

GPUResource::GPUResource(GPUResourceList* list) : TrackedObject(list) {}

GPUResourceList* GPUResource::List() const { return static_cast<GPUResourceList*>(owner()); }
