// A fresh folder under the system's temporary folder, removed with everything in it.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace zrx {
namespace testing_support {

// Owns one uniquely named folder for its whole lifetime and cannot be copied. Tests pass it
// relative paths with backslashes. They get back either the programs' string form from Path or a
// std::filesystem path from Native.
class TempFolder {
  public:
    TempFolder() {
        std::random_device random;
        // A random number and a clock count together keep apart folders made in the same process
        // or by parallel runs.
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        base_ = std::filesystem::temp_directory_path() /
                ("zrx-test-" + std::to_string(random()) + "-" + std::to_string(stamp));
        std::filesystem::create_directories(base_);
    }
    ~TempFolder() {
        std::error_code ignored;
        // Write access for the owner is added back to everything inside first, so files left
        // read-only by MakeReadOnly do not block remove_all; errors are ignored so the destructor
        // cannot throw.
        for (auto it = std::filesystem::recursive_directory_iterator(base_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(base_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The path in the programs' own form: UTF-8 with backslashes below the base folder.
    std::string Path(const std::string& relative = "") const {
        std::string base = base_.u8string();
        // An empty relative path gives the base folder itself, with no trailing backslash.
        return relative.empty() ? base : base + "\\" + relative;
    }
    // The same path for std::filesystem.
    std::filesystem::path Native(const std::string& relative = "") const {
        // Backslashes become forward slashes so std::filesystem splits the path into folders on
        // every platform, as sub\keep becomes sub/keep.
        std::string slashed = relative;
        for (char& c : slashed) {
            if (c == '\\') {
                c = '/';
            }
        }
        // u8path reads the text as UTF-8, so it names the same file that Path hands to the
        // programs.
        return relative.empty() ? base_ : base_ / std::filesystem::u8path(slashed);
    }

    void Write(const std::string& relative, const std::string& bytes) const {
        // Parent folders are made first, so Write with sub\keep also creates sub.
        std::filesystem::create_directories(Native(relative).parent_path());
        std::ofstream out(Native(relative), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(Native(relative), std::ios::binary);
        // Reads every byte unchanged; a file that cannot be opened reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Names in a folder, sorted.
    std::vector<std::string> List(const std::string& relative = "") const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Native(relative))) {
            names.push_back(entry.path().filename().u8string());
        }
        // Sorting makes the result independent of the order the file system lists entries in, so
        // tests can compare against ElementsAre.
        std::sort(names.begin(), names.end());
        return names;
    }
    void MakeReadOnly(const std::string& relative) const {
        // Clears the write bits of owner, group and others; the destructor adds the owner's back
        // before it removes the folder.
        std::filesystem::permissions(Native(relative),
                                     std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
    }

  private:
    std::filesystem::path base_;
};

}  // namespace testing_support
}  // namespace zrx
