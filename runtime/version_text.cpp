/*
 * Both public forms run one helper that copies the version text one character at a time, dropping
 * blanks and turning commas into full stops. They differ only in whether other white space is
 * dropped as well.
 */
#include "runtime/version_text.h"

#include <cctype>

namespace zrx {
namespace {

std::string Form(const std::optional<std::string>& resourceText, bool anyWhiteSpace) {
    if (!resourceText) {
        return "N/A";
    }
    std::string out;
    for (char c : *resourceText) {
        // The cast to unsigned char keeps isspace defined for characters whose char value is
        // negative.
        if (c == ' ' || (anyWhiteSpace && std::isspace(static_cast<unsigned char>(c)))) {
            continue;
        }
        out.push_back(c == ',' ? '.' : c);
    }
    return out;
}

}  // namespace

std::string FileVersionText(const std::optional<std::string>& resourceText) {
    return Form(resourceText, false);
}

std::string HeaderFileVersionText(const std::optional<std::string>& resourceText) {
    return Form(resourceText, true);
}

}  // namespace zrx
