// The launch lists (EXE.XML) of the installed simulators: one record per simulator, and the
// collection of one registration run.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/xml.h"
#include "registration/simulator_discovery.h"

namespace zrx {

class Shell;

// Environment values are read as into a buffer of this many characters, the final NUL
// included: a longer value counts as unreadable.
constexpr std::size_t kEnvironmentBufferChars = 260;

// The text a missing launch list is made from.
std::string LaunchListTemplate(const std::string& fileName);

class CSimulatorLaunchList {
  public:
    // Works out the launch list's path and creates its folder; reads nothing yet.
    CSimulatorLaunchList(SimulatorKind kind, Shell& shell);
    CSimulatorLaunchList(const CSimulatorLaunchList&) = delete;
    CSimulatorLaunchList& operator=(const CSimulatorLaunchList&) = delete;

    // Reads the file into the document, or makes the document from the template when the file
    // does not exist. A file that cannot be read or parsed shows the "Error loading" box and
    // answers false.
    bool Load();
    // The module's first entry. Answers false only when the selection itself fails; `entry`
    // is empty when the module has none.
    bool FindModule(const std::string& moduleName, XmlNode* entry) const;
    // Removes the module's first entry if there is one. False only when the document refuses.
    bool RemoveModule(const std::string& moduleName);
    // Replaces the module's first entry by a new one at the end of the root's children.
    bool AddModule(const std::string& moduleName, const std::string& modulePath, int disabled,
                   int manualLoad);
    // Writes the document to the file, replacing it in one step.
    bool Save();

    // Save in its two steps: the file contents, then the write.
    bool SerialiseDocument(std::string* bytes) const;
    bool WriteDocument(const std::string& bytes);

    SimulatorKind Kind() const { return kind_; }
    XmlDocument* Document() const { return document_.get(); }
    XmlNode RootElement() const { return rootElement_; }
    const std::string& FileName() const { return fileName_; }
    // Empty when the base folder's environment variable could not be read.
    const std::string& FilePath() const { return filePath_; }
    const std::string& Caption() const { return caption_; }

  private:
    void ShowLoadError(int line, const std::string& reason);

    Shell& shell_;
    SimulatorKind kind_;
    std::unique_ptr<XmlDocument> document_;
    XmlNode rootElement_;
    std::string fileName_;
    std::string filePath_;
    std::string caption_;
    std::string unreadableVariable_;
};

class CSimulatorLaunchLists {
  public:
    using Records = std::vector<std::unique_ptr<CSimulatorLaunchList>>;

    // One record per installed simulator, in ascending kind order.
    CSimulatorLaunchLists(Shell& shell, Registry& registry);

    std::size_t Count() const { return records_.size(); }
    Records::const_iterator begin() const { return records_.begin(); }
    Records::const_iterator end() const { return records_.end(); }

    // Each visits every record, and answers true only when there is at least one record and
    // every record answered true.
    bool LoadAll();
    bool AddModuleToAll(const std::string& moduleName, const std::string& modulePath, int disabled,
                        int manualLoad);
    bool RemoveModuleFromAll(const std::string& moduleName);
    // Makes every file's contents first; a document that cannot be written out stops the
    // run before any file is touched.
    bool SaveAll();

  private:
    Records records_;
};

}  // namespace zrx
