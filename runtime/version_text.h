// The program's version as its texts show it, formed from the version resource's
// "FileVersion" text.
#pragma once

#include <optional>
#include <string>

namespace zrx {

// "1, 9, 18, 0" gives "1.9.18.0": commas become full stops and blanks go. "N/A" when the
// program has no such text.
std::string FileVersionText(const std::optional<std::string>& resourceText);

// The log header's form: as above, but every white-space character goes, not only blanks.
std::string HeaderFileVersionText(const std::optional<std::string>& resourceText);

}  // namespace zrx
