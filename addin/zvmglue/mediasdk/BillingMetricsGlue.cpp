// BillingMetricsConfiguration: the root's default billing configuration, read and changed in
// place by its script object (which is not the configuration's user data).
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/UsageMetrics.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::BillingMetricsConfiguration;

namespace {

BillingMetricsConfiguration* BillingOf(ScriptObject* self) {
    return static_cast<BillingMetricsConfiguration*>(glue(self)->require());
}

}  // namespace

namespace zvmglue {

// Without application information the root makes none: the object stays detached (2004).
void BillingMetricsConfiguration_ctor(ZvmCore* core, ScriptObject* self) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    BillingMetricsConfiguration* made = nullptr;
    root->createDefaultBillingMetricsConfiguration(&made);
    if (made == nullptr) return;
    glue(self)->attachCounted(made, false);
    made->release();
}

void BillingMetricsConfiguration_setEnabled(ZvmCore*, ScriptObject* self, bool value) {
    BillingOf(self)->isEnabled = value;
}
bool BillingMetricsConfiguration_getIsEnabled(ZvmCore*, ScriptObject* self) { return BillingOf(self)->isEnabled; }

String* BillingMetricsConfiguration_getPublisherId(ZvmCore* core, ScriptObject* self) {
    return scriptStringOf(core, BillingOf(self)->publisherId);
}
void BillingMetricsConfiguration_setPublisherId(ZvmCore*, ScriptObject* self, String* value) {
    BillingOf(self)->publisherId = utf8Of(value);
}
String* BillingMetricsConfiguration_getReportSuiteId(ZvmCore* core, ScriptObject* self) {
    return scriptStringOf(core, BillingOf(self)->reportSuiteId);
}
void BillingMetricsConfiguration_setReportSuiteId(ZvmCore*, ScriptObject* self, String* value) {
    BillingOf(self)->reportSuiteId = utf8Of(value);
}
String* BillingMetricsConfiguration_getVisitorId(ZvmCore* core, ScriptObject* self) {
    return scriptStringOf(core, BillingOf(self)->visitorId);
}
void BillingMetricsConfiguration_setVisitorId(ZvmCore*, ScriptObject* self, String* value) {
    BillingOf(self)->visitorId = utf8Of(value);
}
String* BillingMetricsConfiguration_getTrackingServer(ZvmCore* core, ScriptObject* self) {
    return scriptStringOf(core, BillingOf(self)->trackingServer);
}
void BillingMetricsConfiguration_setTrackingServer(ZvmCore*, ScriptObject* self, String* value) {
    BillingOf(self)->trackingServer = utf8Of(value);
}

double BillingMetricsConfiguration_getStdVODBillableDurationMinutes(ZvmCore*, ScriptObject* self) {
    return BillingOf(self)->stdVODBillableDurationMinutes;
}
void BillingMetricsConfiguration_setStdVODBillableDurationMinutes(ZvmCore*, ScriptObject* self, double value) {
    BillingOf(self)->stdVODBillableDurationMinutes = value;
}
double BillingMetricsConfiguration_getProVODBillableDurationMinutes(ZvmCore*, ScriptObject* self) {
    return BillingOf(self)->proVODBillableDurationMinutes;
}
void BillingMetricsConfiguration_setProVODBillableDurationMinutes(ZvmCore*, ScriptObject* self, double value) {
    BillingOf(self)->proVODBillableDurationMinutes = value;
}
double BillingMetricsConfiguration_getLiveBillableDurationMinutes(ZvmCore*, ScriptObject* self) {
    return BillingOf(self)->liveBillableDurationMinutes;
}
void BillingMetricsConfiguration_setLiveBillableDurationMinutes(ZvmCore*, ScriptObject* self, double value) {
    BillingOf(self)->liveBillableDurationMinutes = value;
}

}  // namespace zvmglue
