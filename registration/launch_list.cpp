/*
 * Reads, edits and writes the EXE.XML launch list of each installed simulator. A
 * CSimulatorLaunchList works out its file path from an environment variable when it is built. Load
 * fills its XML document from the file, or from the template when no file exists. AddModule and
 * RemoveModule edit the module's Launch.Addon entry, and Save serialises the document and then
 * writes it. Every edit and save needs the root element that a successful Load sets.
 * CSimulatorLaunchLists holds one record per installed simulator and applies each operation to all
 * of them.
 */
#include "registration/launch_list.h"

#include <optional>

#include "platform/common/text_codec.h"
#include "platform/shell.h"

namespace zrx {
namespace {

constexpr char kFileName[] = "EXE.XML";
constexpr char kCaption[] = "SimConnect Module Update";
constexpr char kEntryName[] = "Launch.Addon";
// The module name reaches the expression only as a variable.
constexpr char kFindModuleXPath[] = "Launch.Addon[Name = $moduleName]";

// Treats a missing, empty or too-long value as unreadable. Length is measured in UTF-16 units, so
// 259 units passes and 260 fails, because the buffer must also hold the NUL.
std::optional<std::string> ReadEnvironment(Shell& shell, const char* name) {
    std::optional<std::string> value = shell.GetEnv(name);
    if (!value || value->empty() || codec::Utf16Length(*value) >= kEnvironmentBufferChars) {
        return std::nullopt;
    }
    return value;
}

// Only 1 gives "True"; 0, 2 and -1 all give "False".
const char* Flag(int value) {
    return value == 1 ? "True" : "False";
}

}  // namespace

// A root with Disabled and ManualLoad set to False and no Launch.Addon entries. The file name
// becomes the Filename element.
std::string LaunchListTemplate(const std::string& fileName) {
    return std::string("<?xml version=\"1.0\" encoding=\"Windows-1252\"?>") +
           "<SimBase.Document Type=\"Launch\" version=\"1,0\">\n" + "\t<Descr>Launch</Descr>\n" +
           "\t<Filename>" + fileName + "</Filename>\n" + "\t<Disabled>False</Disabled>\n" +
           "\t<Launch.ManualLoad>False</Launch.ManualLoad>\n" + "</SimBase.Document>\n";
}

CSimulatorLaunchList::CSimulatorLaunchList(SimulatorKind kind, Shell& shell)
    : shell_(shell), kind_(kind), fileName_(kFileName), caption_(kCaption) {
    document_ = XmlDocument::Create();
    SimulatorLocation location = LocationOf(kind);
    std::optional<std::string> base = ReadEnvironment(shell_, location.baseVariable);
    // The caption gets its suffix even when the path cannot be built.
    caption_ += location.captionSuffix;
    if (!base) {
        // Without its base folder the path would point at the root of the current drive.
        unreadableVariable_ = location.baseVariable;
        return;
    }
    filePath_ = *base + location.folderPart;
    shell_.CreateFolders(filePath_);  // a failure shows when the file is read or written
    filePath_ += fileName_;
}

void CSimulatorLaunchList::ShowLoadError(int line, const std::string& reason) {
    shell_.ShowMessageBox(
        "Error loading " + fileName_ + " at line " + std::to_string(line) + "\n" + reason, caption_,
        MessageBoxIcon::Error);
}

bool CSimulatorLaunchList::Load() {
    // Cleared first, so a failed Load leaves FindModule, AddModule and SerialiseDocument refusing
    // to act.
    rootElement_ = XmlNode();
    if (!document_) {
        ShowLoadError(0, "The XML document service is not available.");
        return false;
    }
    if (filePath_.empty()) {
        ShowLoadError(0, "The launch list's folder is unknown: the environment variable " +
                             unreadableVariable_ + " is not set or is too long.");
        return false;
    }
    std::string bytes;
    switch (shell_.ReadWholeFile(filePath_, &bytes)) {
        case FileReadStatus::NotFound:
            // Written only when the run saves.
            document_->LoadText(LaunchListTemplate(fileName_));
            break;
        case FileReadStatus::Error:
            ShowLoadError(0, "The file exists but cannot be read.");
            return false;
        case FileReadStatus::Ok:
            // The parser's line and reason go into the message box.
            if (!document_->LoadBytes(bytes)) {
                const XmlParseError& error = document_->ParseError();
                ShowLoadError(error.line, error.reason);
                return false;
            }
            break;
    }
    rootElement_ = document_->DocumentElement();
    return true;
}

bool CSimulatorLaunchList::FindModule(const std::string& moduleName, XmlNode* entry) const {
    *entry = XmlNode();
    if (!document_ || !rootElement_) {
        return false;
    }
    return document_->SelectSingleNode(kFindModuleXPath, rootElement_, entry,
                                       {{"moduleName", moduleName}});
}

// A false from FindModule means the selection failed. An empty entry means there is nothing to
// remove, which counts as success. Only the first match is removed; any later duplicates stay.
bool CSimulatorLaunchList::RemoveModule(const std::string& moduleName) {
    XmlNode entry;
    if (!FindModule(moduleName, &entry)) {
        return false;
    }
    if (!entry) {
        return true;
    }
    XmlNode parent = entry.ParentNode();
    // An entry without a parent cannot be detached, so the answer is false.
    return parent && document_->RemoveChild(parent, entry);
}

bool CSimulatorLaunchList::AddModule(const std::string& moduleName, const std::string& modulePath,
                                     int disabled, int manualLoad) {
    if (!document_ || !rootElement_) {
        return false;
    }
    // Removing first makes a repeated registration replace the first entry rather than add
    // another.
    if (!RemoveModule(moduleName)) {
        return false;
    }
    XmlNode created = document_->CreateElement(kEntryName);
    if (!created) {
        return false;
    }
    XmlNode entry = document_->AppendChild(rootElement_, created);
    if (!entry) {
        return false;
    }
    // Child order: Name, Disabled, ManualLoad, an empty CommandLine, Path.
    const std::pair<const char*, std::string> children[] = {
        {"Name", moduleName},
        {"Disabled", Flag(disabled)},
        {"ManualLoad", Flag(manualLoad)},
        {"CommandLine", std::string()},
        {"Path", modulePath},
    };
    for (const auto& child : children) {
        XmlNode element = document_->CreateElement(child.first);
        if (!element || !document_->SetText(element, child.second) ||
            !document_->AppendChild(entry, element)) {
            // A false answer keeps AddModuleToAll from being true, so RegisterModule does not
            // save.
            return false;
        }
    }
    return true;
}

bool CSimulatorLaunchList::SerialiseDocument(std::string* bytes) const {
    // Never an empty or half-made launch list: only a loaded document is written.
    if (!document_ || !rootElement_ || filePath_.empty()) {
        return false;
    }
    return document_->Save(bytes);
}

bool CSimulatorLaunchList::WriteDocument(const std::string& bytes) {
    if (filePath_.empty()) {
        return false;
    }
    // The whole file is replaced, not appended to.
    return shell_.WriteFileReplacing(filePath_, bytes);
}

bool CSimulatorLaunchList::Save() {
    std::string bytes;
    // Short-circuits: nothing is written when serialising fails.
    return SerialiseDocument(&bytes) && WriteDocument(bytes);
}

CSimulatorLaunchLists::CSimulatorLaunchLists(Shell& shell, Registry& registry) {
    // The kind range is inclusive. Simulators that are not installed get no record, so the
    // collection may be empty.
    for (int kind = kFirstSimulatorKind; kind <= kLastSimulatorKind; ++kind) {
        if (IsSimulatorInstalled(registry, static_cast<SimulatorKind>(kind))) {
            records_.push_back(
                std::make_unique<CSimulatorLaunchList>(static_cast<SimulatorKind>(kind), shell));
        }
    }
}

bool CSimulatorLaunchLists::LoadAll() {
    bool all = !records_.empty();
    for (auto& record : records_) {
        // Load runs before && so every record is visited even after a failure. For example, if A
        // fails and B loads, both are loaded and the result is false.
        all = record->Load() && all;
    }
    return all;
}

bool CSimulatorLaunchLists::AddModuleToAll(const std::string& moduleName,
                                           const std::string& modulePath, int disabled,
                                           int manualLoad) {
    bool all = !records_.empty();
    for (auto& record : records_) {
        all = record->AddModule(moduleName, modulePath, disabled, manualLoad) && all;
    }
    return all;
}

bool CSimulatorLaunchLists::RemoveModuleFromAll(const std::string& moduleName) {
    bool all = !records_.empty();
    for (auto& record : records_) {
        all = record->RemoveModule(moduleName) && all;
    }
    return all;
}

bool CSimulatorLaunchLists::SaveAll() {
    if (records_.empty()) {
        return false;
    }
    // Every document is serialised before any file is written.
    std::vector<std::string> contents(records_.size());
    bool all = true;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        all = records_[i]->SerialiseDocument(&contents[i]) && all;
    }
    if (!all) {
        return false;
    }
    for (std::size_t i = 0; i < records_.size(); ++i) {
        // Writes continue after a failed one, so some files may be replaced while another is not.
        all = records_[i]->WriteDocument(contents[i]) && all;
    }
    return all;
}

}  // namespace zrx
