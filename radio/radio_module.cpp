#include "radio/radio_module.h"

#include "platform/simconnect.h"

namespace zrx {

namespace {

const PanelModuleIds kRadioIds = {radio_id::kTextShown, radio_id::kSimStateRequest,
                                  radio_id::kDataRequest, radio_id::kDataDefinition};
const PanelModuleTexts kRadioTexts = {"ZRX-RADIO detected a new Vantrel controller...",
                                      "ZRX-RADIO detected a removal of an Vantrel controller..."};

}  // namespace

RadioModule::RadioModule(const Platform& platform)
    : PanelModule(platform, kRadioIds, kRadioTexts) {}

RadioModule::~RadioModule() {
    // The frame's last steps have released everything; this only guards a run cut short.
    StopIdentify();
}

}  // namespace zrx
