/*
 * Reads and edits a text file laid out as a registry export. ReadStore decodes the bytes (UTF-16LE
 * after FF FE, or UTF-8 with or without its signature) into lines and records the encoding and
 * line ending, so that EncodeStore writes the file back in the same form. EntriesOf joins hex
 * continuation lines into entries that keep their line span; section lines parse into a SectionId
 * and value lines into a name and a RegistryValue. QueryValue scans every entry and keeps the last
 * match. SetStringValue replaces or inserts one line in the last matching section, or appends a
 * new section, and then rewrites the whole file; both hold the mutex and turn any exception into
 * failure.
 */
#include "platform/posix/posix_registry.h"

#include <optional>
#include <vector>

#include "platform/common/text_codec.h"
#include "platform/posix/posix_files.h"

namespace zrx {
namespace {

// Lines are kept without their line endings. The flags are only set while reading, so a store
// built from a missing file writes plain UTF-8 with LF endings.
struct StoreText {
    std::vector<std::string> lines;
    bool utf16 = false;
    bool utf8Mark = false;
    bool crlf = false;
};

// The key used to find a section. The key text is lower-cased in ASCII only, so key comparison
// ignores case for A-Z alone.
struct SectionId {
    RegistryRoot root = RegistryRoot::CurrentUser;
    bool view64 = false;  // HKEY_LOCAL_MACHINE only
    std::string key;      // lower case, no trailing backslash

    bool operator==(const SectionId& other) const {
        return root == other.root && view64 == other.view64 && key == other.key;
    }
};

// One value or section line; hex data may go on over lines that end with a backslash.
struct Entry {
    // Indexes, both inclusive, of the first and last store lines this entry covers; they differ
    // only for joined continuation lines.
    std::size_t first = 0;
    std::size_t last = 0;
    std::string text;  // trimmed, continuation lines joined
};

// Only ASCII A-Z change. Other bytes, including UTF-8 sequences, pass through as they are.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Only spaces and tabs are trimmed. A line that holds nothing else becomes empty.
std::string Trim(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return std::string();
    }
    std::size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// For example, "Software\Zrx\\" becomes "software\zrx"; "\\" alone becomes the empty key.
std::string KeyOf(std::string key) {
    while (!key.empty() && key.back() == '\\') {
        key.pop_back();
    }
    return Lower(key);
}

// A missing file succeeds and leaves the store empty; any other read problem fails. The store is
// expected to be freshly constructed.
bool ReadStore(const std::string& path, StoreText* store) {
    std::string bytes;
    FileReadStatus status = posixfs::ReadWhole(path, &bytes);
    if (status == FileReadStatus::NotFound) {
        return true;
    }
    if (status != FileReadStatus::Ok) {
        return false;
    }
    std::string text;
    // compare on a shorter or empty string simply fails to match, so files of zero to two bytes
    // fall through to plain text.
    if (bytes.compare(0, 2, "\xFF\xFE") == 0) {
        store->utf16 = true;
        if (!codec::Utf16ToUtf8(bytes.substr(2), false, &text)) {
            return false;
        }
    } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        store->utf8Mark = true;
        text = bytes.substr(3);
    } else {
        text = std::move(bytes);
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A final line with no newline is still kept. A trailing newline adds no empty line, since
        // the loop stops once start reaches the end; for example, "a\nb\n" gives the lines "a" and
        // "b".
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            // A single CRLF line makes the whole file be written back with CRLF endings.
            store->crlf = true;
        }
        store->lines.push_back(std::move(line));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}

// Every line gets a terminator, the last one included, so the written file always ends with a line
// break.
std::string EncodeStore(const StoreText& store) {
    std::string text;
    for (const std::string& line : store.lines) {
        text += line;
        text += store.crlf ? "\r\n" : "\n";
    }
    if (store.utf16) {
        return "\xFF\xFE" + codec::Utf8ToUtf16(text, false);
    }
    return store.utf8Mark ? "\xEF\xBB\xBF" + text : text;
}

// Only lines whose text contains "=hex" exactly, in lower case, are joined with the lines that
// follow them.
std::vector<Entry> EntriesOf(const StoreText& store) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < store.lines.size(); ++i) {
        Entry entry;
        entry.first = entry.last = i;
        entry.text = Trim(store.lines[i]);
        bool hex = entry.text.find("=hex") != std::string::npos;
        // A blank line ends a continuation: it is what separates the section a write appends
        // from a last line that ends in a backslash.
        while (hex && !entry.text.empty() && entry.text.back() == '\\' &&
               entry.last + 1 < store.lines.size() && !Trim(store.lines[entry.last + 1]).empty()) {
            entry.text.pop_back();
            entry.text += Trim(store.lines[++entry.last]);
        }
        // Skips the continuation lines just consumed, so each store line belongs to exactly one
        // entry.
        i = entry.last;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool IsSectionLine(const std::string& text) {
    // Tested on trimmed entry text, so surrounding blanks are allowed but anything after the
    // closing bracket is not.
    return text.size() >= 2 && text.front() == '[' && text.back() == ']';
}

// Expects text that passed IsSectionLine. The root name ignores case and accepts the short forms:
// "[HKLM64\Software\A]" gives LocalMachine, view64 true and key "software\a", and "[HKCU]" gives
// the empty key.
bool ParseSection(const std::string& text, SectionId* id) {
    std::string inner = text.substr(1, text.size() - 2);
    std::size_t cut = inner.find('\\');
    std::string rootName = inner.substr(0, cut);
    std::string key = cut == std::string::npos ? std::string() : inner.substr(cut + 1);
    std::string upper = rootName;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (upper == "HKEY_CURRENT_USER" || upper == "HKCU") {
        id->root = RegistryRoot::CurrentUser;
        id->view64 = false;
    } else if (upper == "HKEY_LOCAL_MACHINE" || upper == "HKLM") {
        id->root = RegistryRoot::LocalMachine;
        id->view64 = false;
    } else if (upper == "HKEY_LOCAL_MACHINE64" || upper == "HKLM64") {
        id->root = RegistryRoot::LocalMachine;
        id->view64 = true;
    } else {
        return false;  // another root, or a "[-...]" deletion
    }
    id->key = KeyOf(key);
    return true;
}

bool ParseQuoted(const std::string& text, std::size_t* pos, bool extraEscapes, std::string* out) {
    std::size_t i = *pos;
    if (i >= text.size() || text[i] != '"') {
        return false;
    }
    out->clear();
    for (++i; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            *pos = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == '\\' || next == '"') {
                out->push_back(next);
                ++i;
                continue;
            }
            if (extraEscapes && (next == '0' || next == 'n' || next == 'r' || next == 't')) {
                out->push_back(next == '0' ? '\0' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\t');
                ++i;
                continue;
            }
        }
        out->push_back(c);
    }
    return false;
}

bool OnlySpaceFrom(const std::string& text, std::size_t pos) {
    // A position at or past the end also counts as only space.
    return text.find_first_not_of(" \t", pos) == std::string::npos;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads at most maxDigits digits and stops at the first non-digit, so eight digits cannot overflow
// 32 bits; "0000001f" gives 31. A ninth digit is left for the caller's trailing check, which
// rejects it.
bool ParseHexNumber(const std::string& text, std::size_t* pos, std::size_t maxDigits,
                    std::uint32_t* value) {
    std::size_t i = *pos;
    std::uint32_t v = 0;
    while (i < text.size() && HexDigit(text[i]) >= 0 && i - *pos < maxDigits) {
        v = (v << 4) | static_cast<std::uint32_t>(HexDigit(text[i]));
        ++i;
    }
    if (i == *pos) {
        return false;
    }
    *pos = i;
    *value = v;
    return true;
}

// Reads comma-separated pairs of hex digits with optional blanks; for example, "de, ad" gives
// {0xde, 0xad}. Empty data is accepted. A trailing comma, a single digit or any other separator
// fails. Continuation backslashes were already removed by EntriesOf.
bool ParseHexBytes(const std::string& text, std::size_t pos, std::vector<std::uint8_t>* out) {
    out->clear();
    std::size_t i = pos;
    auto skipSpace = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
    };
    skipSpace();
    if (i == text.size()) {
        return true;
    }
    for (;;) {
        skipSpace();
        if (i + 1 >= text.size() || HexDigit(text[i]) < 0 || HexDigit(text[i + 1]) < 0) {
            return false;
        }
        out->push_back(static_cast<std::uint8_t>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1])));
        i += 2;
        skipSpace();
        if (i == text.size()) {
            return true;
        }
        if (text[i] != ',') {
            return false;
        }
        ++i;
    }
}

bool IsStringType(std::uint32_t type) {
    return type == reg::kString || type == reg::kExpandString || type == reg::kMultiString;
}

void SetText(const std::string& text, RegistryValue* value) {
    // A zero byte is appended, so the text "ab" is stored as 3 bytes; QueryValue's size check
    // counts it.
    value->data.assign(text.begin(), text.end());
    value->data.push_back(0);
}

// Accepts "name" or @ (the unnamed value), then =, then one of: a quoted string, dword:, hex:,
// hex(type): or str(type):. Anything else fails, including the "-" deletion form.
bool ParseValue(const std::string& text, std::string* name, RegistryValue* value) {
    std::size_t pos = 0;
    if (text.empty()) {
        return false;
    }
    if (text[0] == '@') {
        name->clear();
        pos = 1;
    } else if (!ParseQuoted(text, &pos, false, name)) {
        return false;
    }
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    if (pos >= text.size() || text[pos] != '=') {
        return false;
    }
    ++pos;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    std::string rest = text.substr(pos);
    // The lower-cased copy is used only to match prefixes; the data is always read from the
    // original text.
    std::string lower = Lower(rest);
    std::size_t at = 0;
    std::string s;
    if (!rest.empty() && rest[0] == '"') {
        if (!ParseQuoted(rest, &at, false, &s) || !OnlySpaceFrom(rest, at)) {
            return false;
        }
        value->type = reg::kString;
        SetText(s, value);
        return true;
    }
    if (lower.compare(0, 6, "dword:") == 0) {
        at = 6;
        std::uint32_t number;
        if (!ParseHexNumber(rest, &at, 8, &number) || !OnlySpaceFrom(rest, at)) {
            return false;
        }
        value->type = reg::kDword;
        value->data.clear();
        for (int i = 0; i < 4; ++i) {
            // Stored little-endian: dword:0000001f gives the bytes 1f 00 00 00.
            value->data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
        }
        return true;
    }
    if (lower.compare(0, 4, "hex:") == 0) {
        value->type = reg::kBinary;
        // hex: data is kept as raw bytes, with no zero byte appended.
        return ParseHexBytes(rest, 4, &value->data);
    }
    bool hexTyped = lower.compare(0, 4, "hex(") == 0;
    bool strTyped = lower.compare(0, 4, "str(") == 0;
    if (!hexTyped && !strTyped) {
        return false;  // "-" (a deletion) among others
    }
    at = 4;
    std::uint32_t type;
    // For example, hex(2): gives type 2. The closing "):" must follow the digits directly.
    if (!ParseHexNumber(rest, &at, 8, &type) || rest.compare(at, 2, "):") != 0) {
        return false;
    }
    at += 2;
    value->type = type;
    if (strTyped) {
        // str(type): allows the extra escapes, so strings containing line breaks survive on one
        // line.
        if (!ParseQuoted(rest, &at, true, &s) || !OnlySpaceFrom(rest, at)) {
            return false;
        }
        SetText(s, value);
        return true;
    }
    if (!ParseHexBytes(rest, at, &value->data)) {
        return false;
    }
    // hex(type) data of a string type is decoded from UTF-16LE, so QueryValue returns UTF-8 bytes
    // for every string form.
    if (IsStringType(type)) {
        // Exports hold strings as UTF-16LE bytes.
        std::string utf8;
        if (!codec::Utf16ToUtf8(std::string(value->data.begin(), value->data.end()), false,
                                &utf8)) {
            return false;
        }
        value->data.assign(utf8.begin(), utf8.end());
    }
    return true;
}

// The inverse of ParseQuoted. A NUL byte is not escaped, and SetStringValue rejects values that
// hold one.
std::string Quote(const std::string& text, bool extraEscapes) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else if (extraEscapes && (c == '\n' || c == '\r' || c == '\t')) {
            out.push_back('\\');
            out.push_back(c == '\n' ? 'n' : c == '\r' ? 'r' : 't');
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

}  // namespace

PosixRegistry::PosixRegistry() {
    auto file = posixfs::NonEmptyEnv("ZRX_REGISTRY_FILE");
    // An explicit store path in the environment takes precedence over the default location.
    path_ = file ? *file : DefaultFilePath();
}

PosixRegistry::PosixRegistry(std::string filePath) : path_(std::move(filePath)) {}

std::string PosixRegistry::DefaultFilePath() {
    auto config = posixfs::XdgFolder("XDG_CONFIG_HOME", "/.config");
    // With no config folder found, the store becomes the relative path ./zrx/registry.reg in the
    // current directory.
    return (config ? *config : std::string(".")) + "/zrx/registry.reg";
}

RegistryStatus PosixRegistry::QueryValue(RegistryRoot root, const std::string& keyPath,
                                         const std::string& valueName, bool use64BitView,
                                         std::size_t maxBytes, RegistryValue* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        StoreText store;
        if (!ReadStore(path_, &store)) {
            return RegistryStatus::Error;
        }
        SectionId wanted;
        wanted.root = root;
        // The 64-bit view exists only under LocalMachine. For CurrentUser the flag is ignored.
        wanted.view64 = root == RegistryRoot::LocalMachine && use64BitView;
        wanted.key = KeyOf(keyPath);
        // Value names, like keys, compare without ASCII case.
        std::string wantedName = Lower(valueName);

        bool keyFound = false;
        bool inSection = false;
        std::optional<RegistryValue> found;
        for (const Entry& entry : EntriesOf(store)) {
            if (IsSectionLine(entry.text)) {
                SectionId id;
                // Every section line resets the state, including ones that do not parse, such as
                // deletions or other roots. Values under them are therefore never credited to the
                // section before.
                inSection = ParseSection(entry.text, &id) && id == wanted;
                // KeyNotFound means no section matched anywhere; a matching section without the
                // value gives ValueNotFound instead.
                keyFound = keyFound || inSection;
                continue;
            }
            std::string name;
            RegistryValue value;
            if (inSection && ParseValue(entry.text, &name, &value) && Lower(name) == wantedName) {
                found = std::move(value);  // the last one counts, as on import
            }
        }
        if (!keyFound) {
            return RegistryStatus::KeyNotFound;
        }
        if (!found) {
            return RegistryStatus::ValueNotFound;
        }
        // The output is left untouched when the value is too large, and the size limit includes
        // the zero byte of strings.
        if (found->data.size() > maxBytes) {
            return RegistryStatus::MoreData;
        }
        *out = std::move(*found);
        return RegistryStatus::Ok;
    } catch (...) {
        return RegistryStatus::Error;
    }
}

bool PosixRegistry::SetStringValue(RegistryRoot root, const std::string& keyPath,
                                   const std::string& valueName, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        // A key path containing brackets or line breaks would produce a section line that does not
        // read back, so it is refused along with NUL bytes and invalid UTF-8.
        if (value.find('\0') != std::string::npos || valueName.find('\0') != std::string::npos ||
            !codec::IsValidUtf8(value) || !codec::IsValidUtf8(valueName) ||
            keyPath.find_first_of("[]\r\n") != std::string::npos) {
            return false;
        }
        StoreText store;
        if (!ReadStore(path_, &store)) {
            return false;
        }
        SectionId wanted;
        wanted.root = root;
        // view64 stays false, so writes never target an HKLM64 section.
        wanted.key = KeyOf(keyPath);
        std::string wantedName = Lower(valueName);

        bool control = value.find_first_of("\r\n\t") != std::string::npos;
        // For example, name Dir and value a\b give "Dir"="a\\b". A value containing CR, LF or tab
        // is written in the str(1): form with escapes, because a raw line break would split the
        // line.
        std::string line = (valueName.empty() ? std::string("@") : Quote(valueName, false)) + "=" +
                           (control ? "str(1):" + Quote(value, true) : Quote(value, false));

        // The last section of the key takes the value: it is the one a query reads last.
        std::vector<Entry> entries = EntriesOf(store);
        std::optional<std::size_t> section;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SectionId id;
            if (IsSectionLine(entries[i].text) && ParseSection(entries[i].text, &id) &&
                id == wanted) {
                section = i;
            }
        }
        if (section) {
            // Starts at the section line and moves to the end of the section's last non-blank
            // entry, so a new value lands after the existing values and before any blank lines
            // that precede the next section.
            std::size_t insertAfter = entries[*section].last;
            std::optional<std::size_t> existing;
            for (std::size_t i = *section + 1; i < entries.size(); ++i) {
                if (IsSectionLine(entries[i].text)) {
                    break;
                }
                std::string name;
                RegistryValue parsed;
                // The last matching line is the one replaced, matching the query's last-one-wins
                // rule. Earlier duplicates stay in the file.
                if (ParseValue(entries[i].text, &name, &parsed) && Lower(name) == wantedName) {
                    existing = i;
                }
                if (!entries[i].text.empty()) {
                    insertAfter = entries[i].last;
                }
            }
            if (existing) {
                const Entry& old = entries[*existing];
                // The old value's whole span, continuation lines included, is replaced by the
                // single new line.
                store.lines.erase(store.lines.begin() + static_cast<std::ptrdiff_t>(old.first),
                                  store.lines.begin() + static_cast<std::ptrdiff_t>(old.last) + 1);
                store.lines.insert(store.lines.begin() + static_cast<std::ptrdiff_t>(old.first),
                                   line);
            } else {
                auto at = store.lines.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1;
                // After a value left open by a final backslash, a blank line keeps the new
                // value from being read as its continuation.
                const std::string before = Trim(store.lines[insertAfter]);
                if (!before.empty() && before.back() == '\\') {
                    // insert returns the position of the blank line, so +1 places the value after
                    // it.
                    at = store.lines.insert(at, "") + 1;
                }
                store.lines.insert(at, line);
            }
        } else {
            if (store.lines.empty()) {
                // A new file starts with the export header line.
                store.lines.push_back("Windows Registry Editor Version 5.00");
            }
            if (!store.lines.back().empty()) {
                // A blank line separates the new section from whatever comes before it.
                store.lines.push_back("");
            }
            std::string rootName =
                root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
            // The section line keeps the caller's spelling of the key, with only trailing
            // backslashes removed, and always uses the long root name.
            std::string key = keyPath;
            while (!key.empty() && key.back() == '\\') {
                key.pop_back();
            }
            store.lines.push_back("[" + rootName + (key.empty() ? "" : "\\" + key) + "]");
            store.lines.push_back(line);
        }
        std::string file = posixfs::Path(path_);
        std::size_t slash = file.rfind('/');
        // Creates the parent folders first. A path with no slash, or whose only slash is the
        // leading one, needs none.
        if (slash != std::string::npos && slash > 0 &&
            !posixfs::MakeFolders(file.substr(0, slash))) {
            return false;
        }
        return posixfs::ReplaceWhole(path_, EncodeStore(store));
    } catch (...) {
        return false;
    }
}

}  // namespace zrx
