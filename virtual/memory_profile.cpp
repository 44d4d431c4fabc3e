/*
 * Reads and edits INI-style text kept as files of a MemoryShell. Each call reads the whole file,
 * splits it into lines and finds the first section whose name matches without regard to case, then
 * the first matching key inside it. Writes rebuild the text with CRLF endings and replace the
 * file. All four methods serialize on one mutex, so no read sees an edit made through this object
 * half done. Values come back trimmed, with quotes stripped and cut to the caller's limit by the
 * profile_text helpers.
 */
#include "virtual/memory_profile.h"

#include <cctype>
#include <optional>
#include <vector>

#include "platform/common/profile_text.h"

namespace zrx {
namespace {

std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        // CR characters are dropped, so CRLF text splits the same way as LF text.
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line.push_back(c);
        }
    }
    // A final line without a newline is kept, but a trailing empty piece is dropped. Blank lines
    // in the middle stay, so rewrites keep them.
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// The section name when the line is a section header.
std::optional<std::string> SectionOf(const std::string& line) {
    std::string trimmed = Trim(line);
    // A header needs only a leading '[' and a ']' somewhere after it; text after the bracket is
    // ignored, so "[Main] ; note" names Main.
    if (trimmed.size() >= 2 && trimmed.front() == '[') {
        std::size_t close = trimmed.find(']');
        if (close != std::string::npos) {
            return Trim(trimmed.substr(1, close - 1));
        }
    }
    return std::nullopt;
}

// The key name when the line is a key line.
std::optional<std::string> KeyOf(const std::string& line) {
    std::string trimmed = Trim(line);
    // Lines starting with ';' are comments and never match a key, even when they contain '='.
    if (trimmed.empty() || trimmed[0] == ';') {
        return std::nullopt;
    }
    std::size_t equals = trimmed.find('=');
    if (equals == std::string::npos) {
        return std::nullopt;
    }
    return Trim(trimmed.substr(0, equals));
}

struct Located {
    bool sectionFound = false;
    std::size_t sectionEnd = 0;  // index after the section's last key line
    std::optional<std::size_t> keyLine;
};

Located Locate(const std::vector<std::string>& lines, const std::string& section,
               const std::string& key) {
    Located found;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::optional<std::string> name = SectionOf(lines[i])) {
            if (inside) {
                // The matching section ends at the next header, so a later section with the same
                // name is never read or written.
                break;  // only the first section of that name counts
            }
            inside = SameName(*name, section);
            if (inside) {
                found.sectionFound = true;
                // sectionEnd starts just after the header, so a key added to an empty section goes
                // directly below it. Each key line moves it on, so blank or comment lines after
                // the last key stay after an inserted key.
                found.sectionEnd = i + 1;
            }
            continue;
        }
        if (!inside) {
            continue;
        }
        if (std::optional<std::string> name = KeyOf(lines[i])) {
            found.sectionEnd = i + 1;
            // Only the first matching key counts; later duplicates in the section are left as they
            // are.
            if (!found.keyLine && SameName(*name, key)) {
                found.keyLine = i;
            }
        }
    }
    return found;
}

std::string ParentFolder(const std::string& path) {
    // Both separators are accepted. A bare file name gives an empty folder, which WriteString
    // treats as needing no check.
    std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

int MemoryProfile::GetInt(const std::string& section, const std::string& key, int defaultValue,
                          const std::string& path) {
    const std::size_t kBuffer = 30;  // as the system reads the number's text
    // A missing key yields the empty default text, and ParseInt then decides between the text and
    // defaultValue.
    std::string text = GetString(section, key, "", kBuffer, path);
    return profile_text::ParseInt(text, defaultValue);
}

std::string MemoryProfile::GetString(const std::string& section, const std::string& key,
                                     const std::string& defaultValue, std::size_t maxChars,
                                     const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string contents;
    // Any status other than Ok, whether the file is missing or unreadable, gives the default.
    if (shell_.ReadWholeFile(path, &contents) != FileReadStatus::Ok) {
        return profile_text::Truncate(defaultValue, maxChars);
    }
    std::vector<std::string> lines = SplitLines(contents);
    Located found = Locate(lines, section, key);
    if (!found.keyLine) {
        return profile_text::Truncate(defaultValue, maxChars);
    }
    const std::string& line = lines[*found.keyLine];
    // Everything after the first '=' is the value, so a value may itself contain '=': the line
    // "Path = a=b " gives "a=b".
    std::string value = Trim(line.substr(line.find('=') + 1));
    return profile_text::Truncate(profile_text::StripQuotes(value), maxChars);
}

bool MemoryProfile::WriteString(const std::string& section, const std::string& key,
                                const std::string& value, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string folder = ParentFolder(path);
    if (!folder.empty() && !shell_.FolderExists(folder)) {
        return false;
    }
    std::string contents;
    FileReadStatus status = shell_.ReadWholeFile(path, &contents);
    // Only a read error stops the write; a missing file goes on and is created with the new
    // section and key.
    if (status == FileReadStatus::Error) {
        return false;
    }
    std::vector<std::string> lines = SplitLines(contents);
    Located found = Locate(lines, section, key);
    if (found.keyLine) {
        const std::string& line = lines[*found.keyLine];
        // Keeps the key's original spelling and drops the spaces around '=', so " Volume = 3"
        // becomes "Volume=7" when 7 is written.
        lines[*found.keyLine] = Trim(line.substr(0, line.find('='))) + "=" + value;
    } else if (found.sectionFound) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(found.sectionEnd),
                     key + "=" + value);
    } else {
        // A new section goes at the end of the file, spelled as the caller gave it.
        lines.push_back("[" + section + "]");
        lines.push_back(key + "=" + value);
    }
    std::string out;
    for (const std::string& line : lines) {
        // Every line, the last one included, ends with CRLF, whatever the original endings were.
        out += line + "\r\n";
    }
    return shell_.WriteFileReplacing(path, out);
}

bool MemoryProfile::DeleteSection(const std::string& section, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string contents;
    FileReadStatus status = shell_.ReadWholeFile(path, &contents);
    if (status != FileReadStatus::Ok) {
        // A missing file has nothing to delete and counts as success; only a read error fails.
        return status != FileReadStatus::Error;
    }
    std::vector<std::string> lines = SplitLines(contents);
    // Only the first section of that name counts, as for reads and writes.
    std::size_t begin = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::optional<std::string> name = SectionOf(lines[i]);
        if (name && SameName(*name, section)) {
            begin = i;
            break;
        }
    }
    if (begin == lines.size()) {
        return true;
    }
    std::size_t end = begin + 1;
    // The section runs up to the next header, so the comments and blank lines before that header
    // are removed with it.
    while (end < lines.size() && !SectionOf(lines[end])) {
        ++end;
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\r\n";
    }
    return shell_.WriteFileReplacing(path, out);
}

}  // namespace zrx
