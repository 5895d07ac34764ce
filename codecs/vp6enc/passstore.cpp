#include "vp6enc/passstore.h"

#include "vp6enc/on2mem.h"

namespace vp6enc {

bool ReservePassStore(PassStore* store, int count) {
  if (store->macroBlocks && store->capacity >= count) {
    return true;
  }
  ReleasePassStore(store);
  if (count <= 0) {
    return false;
  }
  store->macroBlocks =
      static_cast<KeptMacroBlock*>(on2_memalign(alignof(KeptMacroBlock), sizeof(KeptMacroBlock) * count));
  if (!store->macroBlocks) {
    return false;
  }
  store->capacity = count;
  return true;
}

void ReleasePassStore(PassStore* store) {
  on2_free(store->macroBlocks);
  store->macroBlocks = nullptr;
  store->capacity = 0;
  ResetPassStore(store);
}

void ResetPassStore(PassStore* store) {
  store->transformKept = 0;
  store->transformLimit = -1;
  store->coefficientsQ = -1;
  for (int32_t& passes : store->passesByKind) passes = 0;
}

}  // namespace vp6enc
