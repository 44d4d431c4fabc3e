/*
 * Converts text between a named character set and UTF-8 with iconv. A Converter owns one iconv
 * descriptor. Run feeds the input through a fixed 4096-byte buffer, appends each filled part to
 * the output, and ends with a flush call so that a stateful encoding writes its closing bytes.
 * DecodeNamedEncoding reports an unknown or empty name apart from bytes that do not convert, and
 * gives the failing offset. EncodeNamedEncoding only answers whether it succeeded.
 */
#include <errno.h>
#include <iconv.h>

#include "platform/text_encoding.h"

namespace zrx {
namespace {

class Converter {
  public:
    Converter(const std::string& to, const std::string& from)
        : cd_(::iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (ok()) {
            ::iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // False with the offset of the first byte that does not convert.
    bool Run(const std::string& in, std::string* out, std::size_t* badOffset) {
        out->clear();
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            std::size_t done = ::iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            out->append(buffer, sizeof buffer - outLeft);
            // E2BIG only means the buffer filled up, so the loop empties it and goes on. Any other
            // error stops at inPtr, where iconv leaves the first byte it could not convert, so
            // in.size() - inLeft is that byte's offset.
            if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
                *badOffset = in.size() - inLeft;
                return false;
            }
        }
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // A null input flushes the shift state; a failure there is charged to the end of the
        // input.
        if (::iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            *badOffset = in.size();
            return false;
        }
        out->append(buffer, sizeof buffer - outLeft);
        return true;
    }

  private:
    iconv_t cd_;
};

}  // namespace

DecodeStatus DecodeNamedEncoding(const std::string& name, const std::string& bytes,
                                 std::string* utf8, std::size_t* badOffset) {
    Converter converter("UTF-8", name);
    if (name.empty() || !converter.ok()) {
        return DecodeStatus::UnknownEncoding;
    }
    std::size_t bad = 0;
    if (!converter.Run(bytes, utf8, &bad)) {
        if (badOffset != nullptr) {
            *badOffset = bad;
        }
        return DecodeStatus::InvalidBytes;
    }
    return DecodeStatus::Ok;
}

bool EncodeNamedEncoding(const std::string& name, const std::string& utf8, std::string* bytes) {
    Converter converter(name, "UTF-8");
    std::size_t bad = 0;
    return !name.empty() && converter.ok() && converter.Run(utf8, bytes, &bad);
}

}  // namespace zrx
