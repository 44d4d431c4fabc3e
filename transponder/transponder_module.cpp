/*
 * Builds the transponder's PanelModule with its request ids and detection texts, and sends its
 * custom events with a failure handler.
 */
#include "transponder/transponder_module.h"

namespace zrx {

TransponderModule::TransponderModule(const Platform& platform)
    : PanelModule(platform,
                  PanelModuleIds{xpndr_id::kTextShown, xpndr_id::kSimStateRequest,
                                 xpndr_id::kDataRequest, xpndr_id::kDataDefinition},
                  PanelModuleTexts{"ZRX-XPNDR detected a new Vantrel controller...",
                                   "ZRX-XPNDR detected a removal of an Vantrel controller...",
                                   "Sending simualtor message >%s<\n"}) {}

void TransponderModule::TransmitCustomEvent(std::uint32_t eventId, std::uint32_t data) {
    // The failure handler looks the id up in kXpndrEventNames; an id that is not listed logs
    // nothing.
    TransmitEvent(eventId, data, [this, eventId](SimResult) {
        for (const ClientEventName& event : kXpndrEventNames) {
            if (event.id == eventId) {
                LogAt(log_level::kHeader, "Error sending SimConnect user object %s", event.name);
            }
        }
    });
}

}  // namespace zrx
