#include "transponder/transponder_module.h"

#include <cstdarg>

namespace zrx {

TransponderModule::TransponderModule(const Platform& platform)
    : PanelModule(platform,
                  PanelModuleIds{xpndr_id::kTextShown, xpndr_id::kSimStateRequest,
                                 xpndr_id::kDataRequest, xpndr_id::kDataDefinition},
                  PanelModuleTexts{"ZRX-XPNDR detected a new Vantrel controller...",
                                   "ZRX-XPNDR detected a removal of an Vantrel controller...",
                                   "Sending simualtor message >%s<\n"}) {}

void TransponderModule::LogFailure(const char* format, ...) {
    va_list args;
    va_start(args, format);
    context_->log.LogLineV(log_level::kHeader, context_->identity.name, format, args);
    va_end(args);
}

void TransponderModule::TransmitCustomEvent(std::uint32_t eventId, std::uint32_t data) {
    TransmitEvent(eventId, data, [this, eventId](SimResult) {
        for (const XpndrEventName& event : kXpndrEventNames) {
            if (event.id == eventId) {
                LogFailure("Error sending SimConnect user object %s", event.name);
            }
        }
    });
}

}  // namespace zrx
