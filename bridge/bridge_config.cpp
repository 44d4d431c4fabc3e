/*
 * Reads the bridge's configuration. LoadConfiguration loads the XML file named after the program
 * and collects its module elements. It then takes the module whose name the registry remembers, or
 * shows the chooser menu in the simulator when there is none. The chooser's answer stores the
 * picked name and reloads, so the choice lasts across runs. FindFunctionEntries selects a
 * function's fsuipc elements inside the chosen module, and MakeFsuipcEntry with FsuipcEntry turns
 * each one into a pause, a write of one to four bytes, or nothing. The number parsers never fail;
 * bad text gives 0 or a clamped value.
 */
#include "bridge/bridge_config.h"

#include <cctype>
#include <limits>

#include "platform/registry.h"
#include "platform/shell.h"

namespace zrx {
namespace {

// Absolute path from the document root, so every module element at that place is listed, in
// document order.
constexpr const char* kModulesPath = "/korbanelimited/squawkrelay/modules/module";
// Outside texts reach the expressions only as variables.
constexpr const char* kStoredModulePath = "/korbanelimited/squawkrelay/modules/module[@name=$name]";
// translate upper-cases only the element's a-z letters; $function is compared as given, so a
// caller must pass an upper-case name for the match to ignore case. The path is relative ('./') to
// the node it is run on.
constexpr const char* kFunctionEntriesPath =
    "./function[translate(@name,'abcdefghijklmnopqrstuvwxyz','ABCDEFGHIJKLMNOPQRSTUVWXYZ')="
    "$function]/fsuipc";

// Lower-case letters give -1, so text must be upper-cased first, as ParseOffset does.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

// "0x33a0" becomes "0X33A0", the prefix is skipped and 0x33A0 results; "33G1" stops at G and gives
// 0x33. More than eight digits wrap, as unsigned 32-bit arithmetic does.
std::uint32_t ParseOffset(const std::string& text) {
    std::string upper;
    for (char c : text) {
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    // On a string shorter than two characters compare uses all of it, so "0" or "" is not taken
    // for the prefix.
    std::size_t at = upper.compare(0, 2, "0X") == 0 ? 2 : 0;
    std::uint32_t value = 0;
    for (; at < upper.size() && HexDigit(upper[at]) >= 0; ++at) {
        value = value * 16 + static_cast<std::uint32_t>(HexDigit(upper[at]));
    }
    return value;
}

std::int32_t ParseDecimal(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // The limit is 2^31, so "-2147483648" still reaches the int32 minimum exactly. Once the value
    // reaches it, further digits are ignored and the int64 cannot overflow: "99999999999" stops at
    // 9999999999 and is clamped to the maximum.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        if (value < kLimit) {
            value = value * 10 + (text[at] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

FsuipcEntryKind FsuipcEntry::Kind() const {
    // A missing attribute or a zero offset or size is tested first, so a pause also needs all
    // three attributes.
    if (!complete || offset == 0 || size == 0) {
        return FsuipcEntryKind::Nothing;
    }
    // Tested before the size range, since the pause size of 99 lies outside 1 to 4.
    if (offset == bridge::kPauseOffset && size == bridge::kPauseSize) {
        return FsuipcEntryKind::Pause;
    }
    // Only `data`'s four bytes exist: a wider or negative size is refused, not cut.
    if (size < 1 || size > bridge::kLargestWrite) {
        return FsuipcEntryKind::Nothing;
    }
    return FsuipcEntryKind::Write;
}

unsigned FsuipcEntry::PauseMs() const {
    // A negative pause waits for nothing.
    return data > 0 ? static_cast<unsigned>(data) : 0;
}

std::vector<std::uint8_t> FsuipcEntry::WriteBytes() const {
    std::vector<std::uint8_t> bytes;
    // The cast keeps the two's-complement bits: data -1 with size 2 writes FF FF.
    const std::uint32_t value = static_cast<std::uint32_t>(data);
    for (std::int32_t i = 0; i < size && i < bridge::kLargestWrite; ++i) {
        // Least significant byte first: data 0x1234 with size 2 gives 34 12.
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return bytes;
}

FsuipcEntry MakeFsuipcEntry(const XmlNode& element) {
    std::optional<std::string> offset = element.AttributeValue("offset");
    std::optional<std::string> size = element.AttributeValue("size");
    std::optional<std::string> data = element.AttributeValue("data");
    FsuipcEntry entry;
    // Missing attributes still parse, as empty text giving 0, so the entry is always filled;
    // `complete` alone records what was missing.
    entry.complete = offset && size && data;
    entry.offset = ParseOffset(offset.value_or(""));
    entry.size = ParseDecimal(size.value_or(""));
    entry.data = ParseDecimal(data.value_or(""));
    return entry;
}

// The document is made once and reused by every load; it may be null, and every use checks for
// that except FindFunctionEntries, which runs only once a module has been chosen from it.
BridgeConfiguration::BridgeConfiguration(const Platform& platform)
    : platform_(platform), document_(XmlDocument::Create()) {}

std::string BridgeConfiguration::ConfigurationPath() const {
    std::string path = platform_.shell->ModulePath();
    // The last three characters are replaced: a path ending in ".exe" gives one ending in ".XML",
    // and a path under three characters gives just "XML".
    path.resize(path.size() < 3 ? 0 : path.size() - 3);
    return path + "XML";
}

void BridgeConfiguration::Forget() {
    moduleList_.clear();
    chosenModule_ = XmlNode();
}

// Only an unloadable file ends the program; a loaded file with no remembered module still counts
// as success while the chooser is shown.
bool BridgeConfiguration::LoadConfiguration() {
    if (!LoadConfigurationFile(ConfigurationPath())) {
        quitRequested_ = true;
        return false;
    }
    chosenModule_ = FindStoredModule();
    if (chosenModule_.IsEmpty()) {
        ShowConfigurationMenu();
    }
    return true;
}

bool BridgeConfiguration::LoadConfigurationFile(const std::string& path) {
    // The nodes of the last load die with the document's contents.
    Forget();
    Shell& shell = *platform_.shell;
    std::string bytes;
    FileReadStatus read = shell.ReadWholeFile(path, &bytes);
    XmlParseError error;
    // Each failure fills an error and falls through to the message box; only a successful parse
    // returns early.
    if (read == FileReadStatus::NotFound) {
        error.errorCode = xmlerr::kFileNotFound;
    } else if (read == FileReadStatus::Error) {
        error.errorCode = xmlerr::kNotWellFormed;
        error.reason = "The file cannot be read.";
    } else if (!document_) {
        error.errorCode = xmlerr::kOutOfMemory;
        error.reason = "Not enough memory for the document.";
    } else if (!document_->LoadBytes(bytes)) {
        error = document_->ParseError();
    } else {
        XmlNodeList modules;
        // If the selection fails the module list stays empty, yet the load still succeeds.
        if (document_->SelectNodes(kModulesPath, document_->DocumentElement(), &modules)) {
            moduleList_.assign(modules.begin(), modules.end());
        }
        return true;
    }
    // A missing file gets a fixed message; other failures show path, line and reason, the line
    // being XmlParseError's default for read and memory failures.
    if (error.errorCode == xmlerr::kFileNotFound) {
        shell.ShowMessageBox("Unable to load configuration file.  Please check your installation.",
                             bridge::kConfigCaption, MessageBoxIcon::Error);
    } else {
        shell.ShowMessageBox("Error loading " + path + " at line " + std::to_string(error.line) +
                                 "\n" + error.reason,
                             bridge::kConfigCaption, MessageBoxIcon::Error);
    }
    return false;
}

XmlNode BridgeConfiguration::FindStoredModule() const {
    RegistryValue value;
    if (platform_.registry->QueryValue(RegistryRoot::CurrentUser, bridge::kRegistryKey,
                                       bridge::kRegistryValue, false, bridge::kRegistryValueBytes,
                                       &value) != RegistryStatus::Ok) {
        return XmlNode();
    }
    std::string name;
    // The stored bytes are read up to the first NUL, at most kRegistryValueBytes of them; an empty
    // name selects nothing.
    for (std::uint8_t byte : value.data) {
        if (byte == 0) {
            break;
        }
        name.push_back(static_cast<char>(byte));
    }
    if (name.empty() || !document_) {
        return XmlNode();
    }
    XmlNode found;
    // The name is bound as $name, so quotes or brackets in it cannot change the expression.
    if (!document_->SelectSingleNode(kStoredModulePath, document_->DocumentElement(), &found,
                                     {{"name", name}})) {
        return XmlNode();
    }
    return found;
}

bool BridgeConfiguration::StoreModuleName(const std::string& name) {
    return platform_.registry->SetStringValue(RegistryRoot::CurrentUser, bridge::kRegistryKey,
                                              bridge::kRegistryValue, name);
}

// Unnamed modules are left out, so a chooser line need not match a module's position in
// moduleList_, which GetModuleName indexes.
std::vector<std::string> BridgeConfiguration::GetModuleNames() const {
    std::vector<std::string> names;
    for (const XmlNode& module : moduleList_) {
        std::string name = module.AttributeValue("name").value_or("");
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

std::string BridgeConfiguration::GetModuleName(std::size_t position) const {
    if (position >= moduleList_.size()) {
        return std::string();
    }
    return moduleList_[position].AttributeValue("name").value_or("");
}

void BridgeConfiguration::ShowConfigurationMenu() {
    std::string menu;
    // The menu text is a run of NUL-terminated strings: title, prompt, then one line per name; the
    // size passed counts every NUL.
    menu.append(bridge::kMenuTitle).push_back('\0');
    menu.append(bridge::kMenuPrompt).push_back('\0');
    for (const std::string& name : GetModuleNames()) {
        menu.append(name).push_back('\0');
    }
    platform_.simConnect->Text(sim_, sim::kTextMenu, 0.0f, bridge::kMenuEventId,
                               static_cast<std::uint32_t>(menu.size()), menu.data());
}

void BridgeConfiguration::OnConfigurationChosen(std::uint32_t answer) {
    // Only answers 0 to 9 are lines, so modules after the tenth named one cannot be chosen.
    if (answer > bridge::kLastMenuLine) {
        return;
    }
    // The answer is a line of the menu, which lists only the named modules.
    std::vector<std::string> names = GetModuleNames();
    if (answer >= names.size()) {
        return;
    }
    // Reloading runs FindStoredModule again and so picks up the stored name; if storing failed,
    // the reload finds the old name or none and shows the menu again.
    StoreModuleName(names[answer]);
    LoadConfiguration();
}

std::optional<std::vector<XmlNode>> BridgeConfiguration::FindFunctionEntries(
    const std::string& function) const {
    // nullopt means no module is chosen; an empty vector means the selection found or returned
    // nothing.
    if (chosenModule_.IsEmpty()) {
        return std::nullopt;
    }
    XmlNodeList found;
    if (!document_->SelectNodes(kFunctionEntriesPath, chosenModule_, &found,
                                {{"function", function}})) {
        return std::vector<XmlNode>();
    }
    return std::vector<XmlNode>(found.begin(), found.end());
}

}  // namespace zrx
