// Conversions between the host's text encodings, through iconv. A character the target cannot
// hold makes the conversion fail: the host never transliterates.
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/studio/host.h"

namespace studio {
namespace {

const char* IconvName(uint32_t encoding) {
    switch (encoding) {
        case kMacRoman:
            return "MACINTOSH";
        case kWindowsLatin1:
            return "CP1252";
        case kASCII:
            return "ASCII";
        case kUTF8:
            return "UTF-8";
        default:
            return nullptr;
    }
}

bool IsAscii(const std::string& bytes) {
    for (unsigned char byte : bytes) {
        if (byte >= 0x80) {
            return false;
        }
    }
    return true;
}

class IconvSession {
  public:
    IconvSession(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~IconvSession() {
        if (ok()) {
            iconv_close(handle_);
        }
    }
    IconvSession(const IconvSession&) = delete;
    IconvSession& operator=(const IconvSession&) = delete;
    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> Run(const std::string& bytes) {
        std::string input = bytes;
        char* in = input.data();
        std::size_t inLeft = input.size();
        std::string output;
        char buffer[256];
        while (inLeft > 0) {
            char* out = buffer;
            std::size_t outLeft = sizeof buffer;
            std::size_t done = iconv(handle_, &in, &inLeft, &out, &outLeft);
            output.append(buffer, out);
            if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
                return std::nullopt;  // EILSEQ or a truncated sequence
            }
            // iconv counts characters it replaced instead of failing; none is allowed.
            if (done != static_cast<std::size_t>(-1) && done > 0) {
                return std::nullopt;
            }
        }
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(handle_, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        output.append(buffer, out);
        return output;
    }

  private:
    iconv_t handle_;
};

}  // namespace

std::optional<std::string> Host::Convert(const std::string& bytes, uint32_t from, uint32_t to) {
    if (from == to || to == kUnknownEncoding) {
        return bytes;
    }
    if (from == kUnknownEncoding) {
        // Bytes of no known encoding are only taken as they are when they are plain ASCII.
        if (!IsAscii(bytes) || IconvName(to) == nullptr) {
            return std::nullopt;
        }
        return bytes;
    }
    const char* fromName = IconvName(from);
    const char* toName = IconvName(to);
    if (fromName == nullptr || toName == nullptr) {
        return std::nullopt;
    }
    IconvSession session(toName, fromName);
    if (!session.ok()) {
        return std::nullopt;
    }
    return session.Run(bytes);
}

}  // namespace studio
