/*
 * Checks the bytes of a relay configuration XML and fills a RelayConfigReport. Checker::Run parses
 * the document and selects the module elements. It then walks each module's function children and
 * each function's fsuipc children through CheckModule and CheckEntry. Every finding is appended to
 * report.problems as text, and checking goes on after most of them; only a parse failure or an
 * empty module selection stops it. Each module that has a name adds one summary line to
 * report.modules, and every known function name found in any module is collected in
 * report.functions in upper case.
 */
#include "tests/package/relay_config_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/xml.h"

namespace zrx::package {
namespace {

// The chooser menu answers with lines 0 to 9 only.
constexpr std::size_t kMostModules = 10;
// An entry with this offset and this size is a pause whose data counts milliseconds; any other
// entry is a write.
constexpr std::uint32_t kPauseOffset = 0x9999;
constexpr long long kPauseSize = 99;

// Changes only ASCII letters, so function names match whatever their case, for example "tara"
// becomes "TARA".
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "0x7B91", "0X7B91" or "7B91", nothing else.
bool ParseStrictOffset(const std::string& text, std::uint32_t* value) {
    // The prefix is taken only when something follows it, so "0x" on its own is read as the digits
    // "0x" and rejected.
    std::size_t at =
        text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    std::string digits = text.substr(at);
    // At most eight hex digits fit 32 bits, so std::stoul cannot go out of range.
    if (digits.empty() || digits.size() > 8 ||
        !std::all_of(digits.begin(), digits.end(), IsHexDigit)) {
        return false;
    }
    *value = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    return true;
}

// An optional minus and decimal digits within 32 bits, nothing else.
bool ParseStrictDecimal(const std::string& text, long long* value) {
    // A lone "-" leaves no digits and is rejected.
    std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    std::string digits = text.substr(at);
    // Ten digits at most keep std::stoll in range, and the result is then bounded to 32 signed
    // bits, so "-2147483648" passes and "2147483648" fails.
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    long long number = std::stoll(digits);
    *value = at ? -number : number;
    return *value >= INT32_MIN && *value <= INT32_MAX;
}

std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

class Checker {
  public:
    // The report is held by reference and must outlive the Checker.
    explicit Checker(RelayConfigReport* report) : report_(*report) {}

    void Run(const std::string& bytes) {
        // document_ points at the object held by this local, so it is valid only while Run runs;
        // Children may be used only from within it.
        auto document = XmlDocument::Create();
        if (!document) {
            Problem("out of memory");
            return;
        }
        document_ = document.get();
        if (!document_->LoadBytes(bytes)) {
            const XmlParseError& error = document_->ParseError();
            Problem("does not parse: line " + std::to_string(error.line) + ": " + error.reason);
            return;
        }
        XmlNodeList modules;
        // A failed selection and an empty one are reported alike, and nothing more is checked.
        if (!document_->SelectNodes("/korbanelimited/squawkrelay/modules/module",
                                    document_->DocumentElement(), &modules) ||
            modules.Length() == 0) {
            Problem("no configuration at /korbanelimited/squawkrelay/modules/module");
            return;
        }
        // Too many configurations are reported, but every one of them is still checked.
        if (modules.Length() > kMostModules) {
            Problem(std::to_string(modules.Length()) +
                    " configurations: the chooser menu can offer ten at most");
        }
        std::set<std::string> names;
        for (const XmlNode& module : modules) {
            std::string name = module.AttributeValue("name").value_or("");
            // A configuration without a name is neither checked nor summarized.
            if (name.empty()) {
                Problem("a configuration without a name cannot be chosen");
                continue;
            }
            // A duplicate name is reported, but that configuration is still checked and
            // summarized.
            if (!names.insert(name).second) {
                Problem("two configurations are called " + Quote(name));
            }
            CheckModule(module, name);
        }
    }

  private:
    void Problem(const std::string& text) { report_.problems.push_back(text); }

    XmlNodeList Children(const XmlNode& parent) {
        XmlNodeList children;
        document_->SelectNodes("*", parent, &children);
        return children;
    }

    void CheckModule(const XmlNode& module, const std::string& name) {
        // Entries are counted over all of the module's functions, so the "entry 3" label may name
        // the first entry of a second function.
        int functions = 0;
        int entries = 0;
        for (const XmlNode& function : Children(module)) {
            if (function.Name() != "function") {
                Problem(Quote(name) + ": <" + function.Name() +
                        "> is no <function>; the relay skips it");
                continue;
            }
            // Functions with an unknown name still count in the summary, but their entries do not.
            ++functions;
            std::string raw = function.AttributeValue("name").value_or("");
            std::string folded = Upper(raw);
            const auto& known = TransponderFunctions();
            if (std::find(known.begin(), known.end(), folded) == known.end()) {
                Problem(Quote(name) + ": " + Quote(raw) +
                        " is no function of the transponder panel");
                continue;
            }
            // The set is shared by all modules and stores the upper-case spelling, while problems
            // quote the raw one.
            report_.functions.insert(folded);
            for (const XmlNode& entry : Children(function)) {
                if (entry.Name() != "fsuipc") {
                    Problem(Quote(name) + " " + folded + ": <" + entry.Name() +
                            "> is no <fsuipc>; the relay skips it");
                    continue;
                }
                ++entries;
                CheckEntry(entry, Quote(name) + " " + folded + " entry " + std::to_string(entries));
            }
        }
        report_.modules.push_back(Quote(name) + ": " + std::to_string(functions) + " functions, " +
                                  std::to_string(entries) + " entries");
    }

    void CheckEntry(const XmlNode& entry, const std::string& where) {
        auto offsetText = entry.AttributeValue("offset");
        auto sizeText = entry.AttributeValue("size");
        auto dataText = entry.AttributeValue("data");
        // All three attributes are required, pauses included.
        if (!offsetText || !sizeText || !dataText) {
            Problem(where + ": needs offset, size and data");
            return;
        }
        std::uint32_t offset = 0;
        long long size = 0;
        long long data = 0;
        if (!ParseStrictOffset(*offsetText, &offset)) {
            Problem(where + ": offset " + Quote(*offsetText) + " is no hexadecimal number");
            return;
        }
        if (!ParseStrictDecimal(*sizeText, &size) || !ParseStrictDecimal(*dataText, &data)) {
            Problem(where + ": size and data must be decimal numbers within 32 bits");
            return;
        }
        // A pause is checked only for negative data; offset 0 and the 1-to-4 size rule do not
        // apply to it.
        if (offset == kPauseOffset && size == kPauseSize) {
            if (data < 0) {
                Problem(where + ": a pause of " + std::to_string(data) + " milliseconds");
            }
            return;
        }
        // At most one of these three problems is reported for each entry, and offset 0 is checked
        // first.
        if (offset == 0) {
            Problem(where + ": offset 0 does nothing");
        } else if (size < 1 || size > 4) {
            Problem(where + ": size " + std::to_string(size) + " (a write is 1 to 4 bytes)");
        } else {
            // The data must fit the size as either a signed or an unsigned value: size 1 takes
            // -128 to 255, and for size 2, 70000 is at least 65536 and is reported.
            long long bits = 8 * size;
            if (data < -(1LL << (bits - 1)) || data >= (1LL << bits)) {
                Problem(where + ": data " + std::to_string(data) + " does not fit in " +
                        std::to_string(size) + (size == 1 ? " byte" : " bytes"));
            }
        }
    }

    RelayConfigReport& report_;
    XmlDocument* document_ = nullptr;
};

}  // namespace

// The list holds names in upper case, since the checker compares names after Upper.
const std::vector<std::string>& TransponderFunctions() {
    static const std::vector<std::string> names = {"OFF",  "TA",   "TARA",         "ABV",
                                                   "BLW",  "LEFT", "RIGHT",        "STBY",
                                                   "AUTO", "ON",   "IDENTPRESSED", "IDENTRELEASED"};
    return names;
}

// Each call fills a fresh report, so findings never carry over from one set of bytes to the next.
RelayConfigReport CheckRelayConfiguration(const std::string& bytes) {
    RelayConfigReport report;
    Checker(&report).Run(bytes);
    return report;
}

}  // namespace zrx::package
