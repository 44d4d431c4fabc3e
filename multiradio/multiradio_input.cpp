// The multi radio panels' switches: key maps per channel, the selector and the transmitted
// events.
#include <string>

#include "multiradio/multiradio_module.h"

namespace zrx {

using namespace multiradio;

// Each channel from first to last gets a map that starts with every key switch set to kNoEvent.
// Only COM1 and COM2 get real event ids, so on any other channel those keys are logged and dropped
// by TransmitMappedEvent. Assignment replaces an earlier map, so a second call rebuilds rather
// than merges.
void MultiRadioModule::BuildKeyMaps() {
    // Channel order; a channel without a radio sends nothing.
    for (Channel channel = kFirstChannel; channel <= kLastChannel; ++channel) {
        std::map<int, std::int32_t>& map = keyMaps_[channel];
        map = {{kFractionDownSwitch, kNoEvent}, {kFractionUpSwitch, kNoEvent},
               {kWholeDownSwitch, kNoEvent},    {kWholeUpSwitch, kNoEvent},
               {kSwapSwitch, kNoEvent},         {kUnusedKeySwitch, kNoEvent}};
        if (channel == kCom1Channel) {
            map[kFractionDownSwitch] = id::kComFractionDown;
            map[kFractionUpSwitch] = id::kComFractionUp;
            map[kWholeDownSwitch] = id::kComWholeDown;
            map[kWholeUpSwitch] = id::kComWholeUp;
            map[kSwapSwitch] = id::kComSwap;
        } else if (channel == kCom2Channel) {
            map[kFractionDownSwitch] = id::kCom2FractionDown;
            map[kFractionUpSwitch] = id::kCom2FractionUp;
            map[kWholeDownSwitch] = id::kCom2WholeDown;
            map[kWholeUpSwitch] = id::kCom2WholeUp;
            map[kSwapSwitch] = id::kCom2Swap;
        }
    }
}

// A state of 0 is a release, and any other state is a press. Serials not in the table are dropped
// without a log line.
void MultiRadioModule::HandleSwitch(const std::string& serial, int number, int state) {
    // A board that is not (or no longer) taken: not a word.
    auto found = radioTable_.find(serial);
    if (found != radioTable_.end()) {
        ProcessInput(found->second, number, state == 0);
    }
}

// Releases stop here, so each press acts once. A channel without a key map stops here too. Key
// switches send the mapped event. Selector switches change the channel, and any other number is
// ignored.
void MultiRadioModule::ProcessInput(RadioEntry& entry, int number, bool released) {
    Log("ProcessInput (%s) - Processing Button %.02d (%s)\n", entry.serial.c_str(), number,
        released ? "Up" : "Down");
    if (released || keyMaps_.find(entry.channel) == keyMaps_.end()) {
        return;
    }
    if (number == kSwapSwitch || number == kUnusedKeySwitch ||
        (number >= kFractionDownSwitch && number <= kWholeUpSwitch)) {
        TransmitMappedEvent(entry.channel, number);
    } else if (number >= kFirstSelectorSwitch && number <= kLastSelectorSwitch) {
        // The switch number itself becomes the channel, so selector switch numbers must equal
        // channel values.
        SwitchChannel(entry.serial, number);
    }
}

// A missing channel map, a missing switch entry and kNoEvent all end the same way: a log line and
// no transmit.
void MultiRadioModule::TransmitMappedEvent(Channel channel, int number) {
    std::int32_t eventId = kNoEvent;
    auto map = keyMaps_.find(channel);
    if (map != keyMaps_.end()) {
        auto entry = map->second.find(number);
        if (entry != map->second.end()) {
            eventId = entry->second;
        }
    }
    if (eventId == kNoEvent) {
        Log("eventID is none, not sending event\n");
        return;
    }
    TransmitEvent(
        static_cast<std::uint32_t>(eventId), 0,
        [&](SimResult result) {
            LogError("Error (0x%.08X) transmitting client event %d\n",
                     static_cast<unsigned>(result), eventId);
        },
        TransmitFailure::kNonZero);
}

}  // namespace zrx
