// Registration against the real registry, environment and files of the wine prefix that
// registration_wine_test.sh prepared; checks the launch lists written.
// Usage: registration_wine_check.exe <module path>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_text.h"
#include "registration/registration.h"

namespace {

namespace fs = std::filesystem;

// Real services, except that the program path comes from the command line and message boxes
// are recorded (a real one would wait for a click).
class CheckShell : public zrx::Win32Shell {
  public:
    explicit CheckShell(std::string modulePath) : modulePath_(std::move(modulePath)) {}
    std::string ModulePath() override { return modulePath_; }
    // Records the box as "caption | text" and answers IDOK at once. The malformed-list check
    // compares whole strings in this form.
    int ShowMessageBox(const std::string& text, const std::string& caption,
                       zrx::MessageBoxIcon) override {
        boxes.push_back(caption + " | " + text);
        return IDOK;
    }
    std::vector<std::string> boxes;

  private:
    std::string modulePath_;
};

// The path expected in argv[1] once it has been converted to UTF-8. The check below shows that the
// command-line conversion keeps its non-ASCII bytes.
const char kExpectedModulePath[] = "C:\\Users\\Zo\xC3\xAB\\Flight\\ZRX-RADIO.exe";

// The existing list has CRLF line ends, a comment and non-ASCII bytes. Registration must keep all
// of these byte for byte around the inserted entry.
const std::string kFsxList =
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
    "  <Descr>Launch</Descr>\r\n"
    "  <!-- Caf\xE9 traffic -->\r\n"
    "  <Launch.Addon>\r\n"
    "    <Name>Caf\xE9 Traffic</Name>\r\n"
    "    <Path>C:\\Traffic\\traffic.exe</Path>\r\n"
    "  </Launch.Addon>\r\n"
    "</SimBase.Document>\r\n";

// The list registration writes when none exists. It has no line break after the XML declaration,
// uses tab indents and LF ends, and is compared byte for byte.
const std::string kTemplate =
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>"
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">\n"
    "\t<Descr>Launch</Descr>\n"
    "\t<Filename>EXE.XML</Filename>\n"
    "\t<Disabled>False</Disabled>\n"
    "\t<Launch.ManualLoad>False</Launch.ManualLoad>\n"
    "</SimBase.Document>\n";

// The block registration inserts, written with no whitespace between elements.
const std::string kEntry =
    "<Launch.Addon><Name>ZRX-RADIO</Name><Disabled>False</Disabled><ManualLoad>False</ManualLoad>"
    "<CommandLine></CommandLine><Path>C:\\Users\\Zo\xEB\\Flight\\ZRX-RADIO.exe</Path>"
    "</Launch.Addon>";

// Expected content: kEntry goes directly before the last closing document tag. For kTemplate it
// follows the ManualLoad line's "\n".
std::string WithEntry(const std::string& list) {
    std::string out = list;
    out.insert(out.rfind("</SimBase.Document>"), kEntry);
    return out;
}

int failures = 0;

// A failure is counted, not fatal, so one run reports every failing check.
void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<none>";
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sorted names, so comparisons do not depend on directory order. The error_code turns a missing
// folder into an empty list instead of an exception.
std::vector<std::string> List(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Environment values are UTF-8 strings, and widening them keeps non-ASCII folder names intact for
// the filesystem calls.
fs::path PathOf(const std::string& utf8) {
    return fs::path(zrx::WideFromUtf8(utf8));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Exit code 2 marks a usage error, kept apart from 1 for failed checks.
    if (argc != 2) {
        std::fprintf(stderr, "usage: registration_wine_check <module path>\n");
        return 2;
    }
    CheckShell shell(zrx::Utf8FromWide(argv[1], std::wcslen(argv[1])));
    zrx::Win32Registry registry;
    zrx::Platform platform;
    platform.shell = &shell;
    platform.registry = &registry;
    Check(shell.ModulePath() == kExpectedModulePath,
          "the module path arrives as given: " + shell.ModulePath());

    // A missing variable becomes empty, which fails the next check. The run still continues.
    std::string appData = shell.GetEnv("APPDATA").value_or("");
    std::string programData = shell.GetEnv("PROGRAMDATA").value_or("");
    Check(!appData.empty() && !programData.empty(), "APPDATA and PROGRAMDATA are set");
    fs::path fsxFolder = PathOf(appData + "\\Microsoft\\FSX");
    fs::path p3dFolder = PathOf(programData + "\\Lockheed Martin\\Prepar3D v4");
    fs::path fsxFile = fsxFolder / "EXE.XML";
    fs::path p3dFile = p3dFolder / "EXE.XML";
    // Registration must create this folder itself, which shows the list comes from the template.
    Check(!fs::exists(p3dFolder), "the Prepar3D v4 folder does not exist before the run");
    Write(fsxFile, kFsxList);

    // Registration: FSX by its HKCU string, Prepar3D v4 by the 64-bit HKLM value after its
    // HKCU value turned out to be a number; ESP's value is a number only.
    Check(zrx::RegisterModule("ZRX-RADIO", platform) == 0, "registration answers 0");
    Check(shell.boxes.empty(), "registration shows no message");
    Check(Read(fsxFile) == WithEntry(kFsxList), "FSX list: entry added, the rest kept");
    Check(Read(p3dFile) == WithEntry(kTemplate), "Prepar3D v4 list: made from the template");
    // Only EXE.XML remains, so any working file used during the update was renamed or removed.
    Check(List(fsxFolder) == std::vector<std::string>{"EXE.XML"}, "no temporary file (FSX)");
    Check(List(p3dFolder) == std::vector<std::string>{"EXE.XML"}, "no temporary file (P3D)");
    Check(!fs::exists(PathOf(appData + "\\Microsoft\\ESP")), "ESP is not detected");
    Check(!fs::exists(PathOf(programData + "\\Lockheed Martin\\Prepar3D v3")),
          "Prepar3D v3 is not detected");

    // A list the user made read-only stays as it was; the other is still written.
    ::SetFileAttributesW(fsxFile.c_str(), FILE_ATTRIBUTE_READONLY);
    // The list still holds the entry from registration. This snapshot is what unregistration must
    // leave in place.
    std::string protectedList = Read(fsxFile);
    // Unregistration still answers 0 although one list could not be written.
    Check(zrx::UnregisterModule("ZRX-RADIO", platform) == 0, "unregistration answers 0");
    Check(Read(fsxFile) == protectedList, "read-only FSX list unchanged");
    Check(Read(p3dFile) == kTemplate, "Prepar3D v4 list: entry removed");
    // The failed write to the read-only list leaves no working file behind.
    Check(List(fsxFolder) == std::vector<std::string>{"EXE.XML"}, "no temporary file left");
    ::SetFileAttributesW(fsxFile.c_str(), FILE_ATTRIBUTE_NORMAL);

    // A malformed list: one box, nothing written.
    std::string malformed = "<SimBase.Document>\r\n  <Launch.Addon>\r\n  </Launch.Adon>\r\n";
    Write(p3dFile, malformed);
    Check(zrx::RegisterModule("ZRX-RADIO", platform) == 0, "registration answers 0");
    Check(shell.boxes.size() == 1 &&
              shell.boxes[0] ==
                  "SimConnect Module Update - Prepar3D v4 | Error loading EXE.XML at line 3\n"
                  "The end tag </Launch.Adon> does not match the element that is open.",
          "one Error loading box: " + (shell.boxes.empty() ? "none" : shell.boxes[0]));
    // The read-only attribute is gone by now, yet the list, which still holds the entry, comes out
    // byte-identical.
    Check(Read(fsxFile) == protectedList, "FSX list unchanged after the failed run");
    Check(Read(p3dFile) == malformed, "malformed list unchanged");

    if (failures == 0) {
        std::printf("registration under wine: all checks passed\n");
    }
    // Exit code 0 means every check passed, and 1 means at least one failed.
    return failures == 0 ? 0 : 1;
}
