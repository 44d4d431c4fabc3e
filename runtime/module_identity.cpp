/*
 * Defines the three ModuleIdentity records the shared frame reads for each panel module program:
 * name, single-instance mutex name, settings and log file names, switch case rule, settings layout
 * and legacy folder, key-map building, and two log lines. Only kRadioModule compares switches with
 * exact case and names a legacy folder.
 */
#include "runtime/module_identity.h"

namespace zrx {

const ModuleIdentity kRadioModule = {
    "ZRX-RADIO",
    "{8CDE3BE7-BBB5-4153-83A9-3478AB05D7AD}",
    "\\ZRX-RADIO.INI",
    "\\ZRX-RADIO.LOG",
    true,
    true,
    "\\Skelmar\\ZRX-RADIO",
    true,
    "Starting processing dispatch messages\n",
    "Closing change monitor\n",
};

const ModuleIdentity kMultiRadioModule = {
    "ZRX-MULTIRADIO",
    "{0D849EDF-6787-43d2-89D1-3DA9752F4FD3}",
    "\\ZRX-MULTIRADIO.INI",
    "\\ZRX-MULTIRADIO.LOG",
    false,
    false,
    nullptr,
    true,
    "Processing events...\n",
    "Closign change monitor\n",
};

const ModuleIdentity kTransponderModule = {
    "ZRX-XPNDR",
    "{52A63AAF-8D2C-4ad3-BDA9-F1F12CD2038B}",
    "\\ZRX-XPNDR.INI",
    "\\ZRX-XPNDR.LOG",
    false,
    false,
    nullptr,
    false,
    "Starting processing dispatch messages\n",
    "Closing change monitor\n",
};

}  // namespace zrx
