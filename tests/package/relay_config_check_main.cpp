// relay_config_check FILE [--every-function]: checks a SQUAWKRELAY configuration file (the
// release package's example); --every-function also wants each of the twelve functions used.
// Exit 0 when it passes, 1 with the problems listed, 2 for a file that cannot be read.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/package/relay_config_check.h"

int main(int argc, char** argv) {
    std::string file;
    bool everyFunction = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--every-function") {
            everyFunction = true;
        } else if (file.empty()) {
            file = arg;
        } else {
            file.clear();
            break;
        }
    }
    if (file.empty()) {
        std::cerr << "usage: relay_config_check FILE [--every-function]\n";
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << file << ": cannot be read\n";
        return 2;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    zrx::package::RelayConfigReport report = zrx::package::CheckRelayConfiguration(bytes.str());
    if (everyFunction) {
        for (const std::string& name : zrx::package::TransponderFunctions()) {
            if (!report.functions.count(name)) {
                report.problems.push_back("no configuration has the function " + name);
            }
        }
    }
    for (const std::string& problem : report.problems) {
        std::cerr << file << ": " << problem << "\n";
    }
    if (!report.problems.empty()) {
        return 1;
    }
    for (const std::string& module : report.modules) {
        std::cout << file << ": " << module << "\n";
    }
    return 0;
}
