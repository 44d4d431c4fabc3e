// A fixture file compiled into a suite (zrx_embed_files in cmake/Helpers.cmake).
#pragma once

#include <string>

namespace zrx {

struct EmbeddedFile {
    const char* name;  // relative to the folder it was taken from, with "/"
    std::string bytes;
};

}  // namespace zrx
