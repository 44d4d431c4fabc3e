// The temporary file a writer puts beside a file it replaces in one step is named after the
// target, the writer's process id and a counter: PREFIX PID "-" N. A writer killed between
// creating it and the rename leaves it behind; the next write of the target removes those
// whose writer is gone, so killed runs do not pile up files beside a launch list.
#pragma once

#include <string>

namespace zrx {

template <class Text>
Text TemporaryFileName(const Text& prefix, unsigned long processId, unsigned counter) {
    Text name = prefix;
    for (const std::string& number :
         {std::to_string(processId), std::string("-"), std::to_string(counter)}) {
        name.append(number.begin(), number.end());
    }
    return name;
}

// The writer's process id when `name` is a temporary file of `prefix`; false for any other
// name (the user's own files beside the target are never touched).
template <class Text>
bool TemporaryFileWriter(const Text& name, const Text& prefix, unsigned long* processId) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    unsigned long long id = 0;
    std::size_t at = prefix.size();
    std::size_t digits = 0;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9' && digits < 10; ++at, ++digits) {
        id = id * 10 + static_cast<unsigned long long>(name[at] - '0');
    }
    if (digits == 0 || at >= name.size() || name[at] != '-' || at + 1 == name.size()) {
        return false;
    }
    for (++at; at < name.size(); ++at) {
        if (name[at] < '0' || name[at] > '9') {
            return false;
        }
    }
    if (id > 0xFFFFFFFFull) {
        return false;
    }
    *processId = static_cast<unsigned long>(id);
    return true;
}

}  // namespace zrx
