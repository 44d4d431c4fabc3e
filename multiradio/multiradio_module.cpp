/*
 * Supplies the multi radio module's identity to the shared panel module: the ids it uses for shown
 * texts, state and data requests, and its data definition. It also supplies the messages for a
 * panel that arrives or is removed, and the table pairing its COM1 and COM2 client event ids with
 * simulator event names.
 */
#include "multiradio/multiradio_module.h"

namespace zrx {

namespace {

using namespace multiradio;

const PanelModuleIds kMultiRadioIds = {id::kTextShown, id::kSimStateRequest, id::kDataRequest,
                                       id::kDataDefinition};
const PanelModuleTexts kMultiRadioTexts = {
    "Multi Radio detected a new Vantrel controller...",
    "Multi Radio detected a removal of an Vantrel controller..."};

}  // namespace

namespace multiradio {

// Five entries each for COM1 and COM2 (fraction and whole down and up, and swap), filling all ten
// slots the header declares.
const SimEventName kSimEvents[10] = {
    {id::kComFractionDown, "COM_RADIO_FRACT_DEC"}, {id::kComFractionUp, "COM_RADIO_FRACT_INC"},
    {id::kComWholeDown, "COM_RADIO_WHOLE_DEC"},    {id::kComWholeUp, "COM_RADIO_WHOLE_INC"},
    {id::kComSwap, "COM_STBY_RADIO_SWAP"},         {id::kCom2FractionDown, "COM2_RADIO_FRACT_DEC"},
    {id::kCom2FractionUp, "COM2_RADIO_FRACT_INC"}, {id::kCom2WholeDown, "COM2_RADIO_WHOLE_DEC"},
    {id::kCom2WholeUp, "COM2_RADIO_WHOLE_INC"},    {id::kCom2Swap, "COM2_RADIO_SWAP"},
};

}  // namespace multiradio

MultiRadioModule::MultiRadioModule(const Platform& platform)
    : PanelModule(platform, kMultiRadioIds, kMultiRadioTexts) {}

MultiRadioModule::~MultiRadioModule() = default;

}  // namespace zrx
