// Conversions between the host's text encodings: through iconv, or on Windows through its own
// code pages (10000 MacRoman, 1252 Windows Latin-1, 20127 ASCII, 65001 UTF-8) by way of UTF-16.
// The rules are the same on both: a byte the source does not define, a truncated sequence, or a
// character the target cannot hold makes the conversion fail; the host never transliterates.
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <optional>
#include <string>

#include "platform/studio/host.h"

namespace studio {
namespace {

bool IsAscii(const std::string& bytes) {
    for (unsigned char byte : bytes) {
        if (byte >= 0x80) {
            return false;
        }
    }
    return true;
}

bool IsHostEncoding(uint32_t encoding) {
    return encoding == kMacRoman || encoding == kWindowsLatin1 || encoding == kASCII ||
           encoding == kUTF8;
}

#ifdef _WIN32

UINT CodePage(uint32_t encoding) {
    switch (encoding) {
        case kMacRoman:
            return 10000;
        case kWindowsLatin1:
            return 1252;
        case kASCII:
            return 20127;
        default:
            return CP_UTF8;
    }
}

// Bytes whose meaning in Windows' tables differs from iconv's: the five holes of 1252, which
// Windows gives to C1 controls, and the MacRoman bytes whose character changed after Windows'
// table was made (Greek omega and delta rather than the ohm and increment signs, the euro rather
// than the currency sign, and the Apple logo where iconv puts it). The host goes by iconv's.
struct ByteRule {
    uint32_t encoding;
    unsigned char byte;
    wchar_t character;  // 0: the byte is not defined
};
constexpr ByteRule kByteRules[] = {
    {kWindowsLatin1, 0x81, 0}, {kWindowsLatin1, 0x8D, 0}, {kWindowsLatin1, 0x8F, 0},
    {kWindowsLatin1, 0x90, 0}, {kWindowsLatin1, 0x9D, 0}, {kMacRoman, 0xBD, 0x03A9},
    {kMacRoman, 0xC6, 0x0394}, {kMacRoman, 0xDB, 0x20AC}, {kMacRoman, 0xF0, 0xE01E},
};

const ByteRule* RuleForByte(uint32_t encoding, unsigned char byte) {
    for (const ByteRule& rule : kByteRules) {
        if (rule.encoding == encoding && rule.byte == byte) {
            return &rule;
        }
    }
    return nullptr;
}

std::optional<std::wstring> WindowsDecode(const std::string& bytes, UINT codePage) {
    if (bytes.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(bytes.size());
    int length =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length);
    return wide;
}

// The text as UTF-16, or none when a byte is not defined in the encoding.
std::optional<std::wstring> Decode(const std::string& bytes, uint32_t encoding) {
    if (encoding == kASCII) {
        // Windows' 20127 folds high bytes onto ASCII instead of refusing them.
        return IsAscii(bytes)
                   ? std::optional<std::wstring>(std::wstring(bytes.begin(), bytes.end()))
                   : std::nullopt;
    }
    if (encoding == kUTF8) {
        return WindowsDecode(bytes, CP_UTF8);
    }
    // A single-byte encoding: byte by byte, so that the rules apply to each.
    std::wstring wide;
    for (unsigned char byte : bytes) {
        if (const ByteRule* rule = RuleForByte(encoding, byte)) {
            if (rule->character == 0) {
                return std::nullopt;
            }
            wide += rule->character;
            continue;
        }
        std::optional<std::wstring> one =
            WindowsDecode(std::string(1, static_cast<char>(byte)), CodePage(encoding));
        if (!one || one->size() != 1) {
            return std::nullopt;
        }
        wide += *one;
    }
    return wide;
}

std::optional<std::string> WindowsEncodeUtf8(const std::wstring& wide) {
    if (wide.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(wide.size());
    int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0,
                                     nullptr, nullptr);
    if (length <= 0) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, bytes.data(), length,
                        nullptr, nullptr);
    return bytes;
}

// The byte of one UTF-16 unit in a single-byte encoding, or none. Round-tripped through the
// code page, so that no best-fit or default character passes for the real one.
std::optional<unsigned char> EncodeUnit(wchar_t unit, uint32_t encoding) {
    for (const ByteRule& rule : kByteRules) {
        if (rule.encoding == encoding && rule.character == unit && unit != 0) {
            return rule.byte;
        }
    }
    if (encoding == kASCII) {
        return unit < 0x80 ? std::optional<unsigned char>(static_cast<unsigned char>(unit))
                           : std::nullopt;
    }
    char byte = 0;
    BOOL usedDefault = FALSE;
    int length = WideCharToMultiByte(CodePage(encoding), WC_NO_BEST_FIT_CHARS, &unit, 1, &byte, 1,
                                     nullptr, &usedDefault);
    if (length != 1 || usedDefault) {
        return std::nullopt;
    }
    auto value = static_cast<unsigned char>(byte);
    const ByteRule* rule = RuleForByte(encoding, value);
    if (rule != nullptr) {
        return std::nullopt;  // a hole, or a byte that now stands for another character
    }
    std::optional<std::wstring> back = WindowsDecode(std::string(1, byte), CodePage(encoding));
    if (!back || back->size() != 1 || (*back)[0] != unit) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> Encode(const std::wstring& wide, uint32_t encoding) {
    if (encoding == kUTF8) {
        return WindowsEncodeUtf8(wide);
    }
    std::string bytes;
    for (wchar_t unit : wide) {
        std::optional<unsigned char> byte = EncodeUnit(unit, encoding);
        if (!byte) {
            return std::nullopt;
        }
        bytes += static_cast<char>(*byte);
    }
    return bytes;
}

std::optional<std::string> Recode(const std::string& bytes, uint32_t from, uint32_t to) {
    std::optional<std::wstring> wide = Decode(bytes, from);
    return wide ? Encode(*wide, to) : std::nullopt;
}

#else

const char* IconvName(uint32_t encoding) {
    switch (encoding) {
        case kMacRoman:
            return "MACINTOSH";
        case kWindowsLatin1:
            return "CP1252";
        case kASCII:
            return "ASCII";
        default:
            return "UTF-8";
    }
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

std::optional<std::string> Recode(const std::string& bytes, uint32_t from, uint32_t to) {
    IconvSession session(IconvName(to), IconvName(from));
    if (!session.ok()) {
        return std::nullopt;
    }
    return session.Run(bytes);
}

#endif

}  // namespace

std::optional<std::string> Host::Convert(const std::string& bytes, uint32_t from, uint32_t to) {
    if (from == to || to == kUnknownEncoding) {
        return bytes;
    }
    if (from == kUnknownEncoding) {
        // Bytes of no known encoding are only taken as they are when they are plain ASCII.
        if (!IsAscii(bytes) || !IsHostEncoding(to)) {
            return std::nullopt;
        }
        return bytes;
    }
    if (!IsHostEncoding(from) || !IsHostEncoding(to)) {
        return std::nullopt;
    }
    return Recode(bytes, from, to);
}

}  // namespace studio
