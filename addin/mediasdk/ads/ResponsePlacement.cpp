#include "mediasdk/ads/ResponsePlacement.h"

#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

ZandrelAdRef::ZandrelAdRef(int32_t nonlinear)
    : nonlinear(nonlinear), groupName(kernel::UTF8String::fromCString("")), companions(held(new CreativeList)) {}

ZandrelAdRef::~ZandrelAdRef() {
    drop(companions);
    drop(selected);
    drop(creatives);
    drop(ad);
}

void ZandrelAdRef::selectCreatives() {
    companions->releaseAll();
    if (creatives == nullptr) return;
    for (uint32_t i = 0; i < creatives->count(); ++i) {
        ZandrelCreative* c = (*creatives)[i];
        if ((c->contentType == kContentLinear && nonlinear == 0) ||
            (c->contentType == kContentNonLinear && nonlinear == 1))
            assignCounted(&selected, c);
        else if (c->contentType == kContentCompanion && c->kind == kCreativeKindOnPage &&
                 c->answers(kIdZandrelCompanionCreative))
            (void)companions->appendElement(c);
    }
}

ZandrelSlotPar::ZandrelSlotPar(int32_t nonlinear)
    : nonlinear(nonlinear), refs(held(new KSDKObjectList<ZandrelAdRef>)) {}

ZandrelSlotPar::~ZandrelSlotPar() {
    drop(refs);
    drop(setValues);
}

ResponsePlacement::ResponsePlacement(int32_t nonlinear, int32_t placementType)
    : nonlinear(nonlinear), placementType(placementType), setValues(held(new adxml::StringMap)),
      submission(kernel::UTF8String::fromCString("")), pars(held(new KSDKObjectList<ZandrelSlotPar>)) {}

ResponsePlacement::~ResponsePlacement() {
    drop(m_head);
    drop(pars);
    drop(setValues);
}

}  // namespace mediasdk
