// The bridge's configuration: the XML file next to the program with its named
// configurations (modules), the choice remembered in the registry, the chooser menu in the
// simulator, and the FSUIPC entries of one transponder function. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/simconnect.h"
#include "platform/xml.h"

namespace zrx {

namespace bridge {
constexpr const char* kConfigCaption = "SQUAWK RELAY";
constexpr const char* kRegistryKey = "Software\\Korbane Limited\\SQUAWKRELAY";
constexpr const char* kRegistryValue = "Config";
constexpr std::size_t kRegistryValueBytes = 260;
constexpr const char* kMenuTitle = "SQUAWKRELAY Configuration";
constexpr const char* kMenuPrompt = "Please choose one of the available configurations:";
// The text event of the chooser menu; its answer is the choice.
constexpr std::uint32_t kMenuEventId = 10;
// Answers 0 to 9 are the chosen line; anything above is the menu's own news.
constexpr std::uint32_t kLastMenuLine = 9;
// An entry with this offset and size is a pause of `data` milliseconds.
constexpr std::uint32_t kPauseOffset = 0x9999;
constexpr std::int32_t kPauseSize = 99;
constexpr std::int32_t kLargestWrite = 4;
}  // namespace bridge

// "0x3300", "0X3300" and "3300" give 0x3300: upper case, a leading "0X" skipped, then the hex
// digits up to the first other character; no digit gives 0.
std::uint32_t ParseOffset(const std::string& text);
// Leading white space, a sign, then decimal digits up to the first other character; no
// number gives 0. A number beyond 32 bits is held at the nearest limit.
std::int32_t ParseDecimal(const std::string& text);

enum class FsuipcEntryKind {
    Nothing,  // offset 0, size 0, a missing attribute, or a size outside 1 to 4
    Pause,    // wait `data` milliseconds (a negative pause waits for nothing)
    Write,    // `size` lowest-order bytes of `data`, least significant first, to `offset`
};

struct FsuipcEntry {
    std::uint32_t offset = 0;
    std::int32_t size = 0;
    std::int32_t data = 0;
    bool complete = false;  // all three attributes were there

    FsuipcEntryKind Kind() const;
    // The pause in milliseconds; 0 for a negative one.
    unsigned PauseMs() const;
    // The bytes a write sends: `size` of them, at most four.
    std::vector<std::uint8_t> WriteBytes() const;
};

// The entry an `fsuipc` element describes.
FsuipcEntry MakeFsuipcEntry(const XmlNode& element);

class BridgeConfiguration {
  public:
    explicit BridgeConfiguration(const Platform& platform);

    // The connection the chooser menu goes through (null while not connected).
    void SetSimulator(SimHandle sim) { sim_ = sim; }
    // Set when a load failed: the program ends.
    bool QuitRequested() const { return quitRequested_; }

    // (Re)loads the file and takes the remembered choice; shows the chooser without one.
    bool LoadConfiguration();
    bool LoadConfigurationFile(const std::string& path);
    // The program's path with "XML" for its last three characters.
    std::string ConfigurationPath() const;
    XmlNode FindStoredModule() const;
    bool StoreModuleName(const std::string& name);
    // The non-empty names of the modules, in order: the chooser's lines.
    std::vector<std::string> GetModuleNames() const;
    // The name at that position among every module; empty when there is none.
    std::string GetModuleName(std::size_t position) const;
    void ShowConfigurationMenu();
    void OnConfigurationChosen(std::uint32_t answer);
    // The `fsuipc` elements of the function in the chosen module, in document order; nothing
    // when no module is chosen.
    std::optional<std::vector<XmlNode>> FindFunctionEntries(const std::string& function) const;

    bool HasChosenModule() const { return !chosenModule_.IsEmpty(); }

  private:
    void Forget();

    const Platform& platform_;
    std::unique_ptr<XmlDocument> document_;
    std::vector<XmlNode> moduleList_;
    XmlNode chosenModule_;
    SimHandle sim_ = nullptr;
    bool quitRequested_ = false;
};

}  // namespace zrx
