// Checks a SQUAWKRELAY configuration file the way the release package's example must pass:
// it parses, every configuration has a name of its own, every function is one the transponder
// panel raises, and every entry is a clean write or pause. Stricter than the relay itself,
// which reads loosely and skips what it cannot use: an example must not teach a mistake.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace zrx::package {

struct RelayConfigReport {
    std::vector<std::string> problems;  // empty: the file passes
    std::vector<std::string> modules;   // one line per configuration, in file order
    std::set<std::string> functions;    // the function names used, upper case
};

// The twelve function names of the transponder panel, in the panel's order.
const std::vector<std::string>& TransponderFunctions();

RelayConfigReport CheckRelayConfiguration(const std::string& bytes);

}  // namespace zrx::package
