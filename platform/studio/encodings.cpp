// Conversions between the host's text encodings: through iconv, or on Windows through its own
// code pages (10000 MacRoman, 1252 Windows Latin-1, 20127 ASCII, 65001 UTF-8) by way of UTF-16.
// The rules are the same on both: a byte the source does not define, a truncated sequence, or a
// character the target cannot hold makes the conversion fail; the host never transliterates.
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <array>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/studio/host.h"

namespace studio {
namespace {

bool IsAscii(std::string_view bytes) {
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

// One open converter per pair of host encodings, opened on first use and kept for the thread's
// life: opening one costs far more than a short conversion. Each use starts from the initial
// shift state, so that a conversion that failed halfway leaves nothing behind for the next.
class Converters {
  public:
    Converters() { handles_.fill(kNotOpened); }
    ~Converters() {
        for (iconv_t handle : handles_) {
            if (handle != kNotOpened && handle != kFailed) {
                iconv_close(handle);
            }
        }
    }
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;

    // The converter from one host encoding to another, reset; none when iconv has no such pair.
    std::optional<iconv_t> For(uint32_t from, uint32_t to) {
        iconv_t& handle = handles_[Index(from) * kEncodings + Index(to)];
        if (handle == kNotOpened) {
            handle = iconv_open(IconvName(to), IconvName(from));
        }
        if (handle == kFailed) {
            return std::nullopt;
        }
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        return handle;
    }

  private:
    static constexpr std::size_t kEncodings = 4;
    static inline const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);
    static inline const iconv_t kNotOpened = nullptr;

    static std::size_t Index(uint32_t encoding) {
        switch (encoding) {
            case kMacRoman:
                return 0;
            case kWindowsLatin1:
                return 1;
            case kASCII:
                return 2;
            default:
                return 3;
        }
    }

    std::array<iconv_t, kEncodings * kEncodings> handles_{};
};

std::optional<std::string> Run(iconv_t handle, const std::string& bytes) {
    // iconv never writes through its input pointer; its interface just predates const.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::string output;
    char buffer[256];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t done = iconv(handle, &in, &inLeft, &out, &outLeft);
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
    if (iconv(handle, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    output.append(buffer, out);
    return output;
}

std::optional<std::string> Recode(const std::string& bytes, uint32_t from, uint32_t to) {
    thread_local Converters converters;
    std::optional<iconv_t> handle = converters.For(from, to);
    return handle ? Run(*handle, bytes) : std::nullopt;
}

#endif

}  // namespace

bool ConvertsUnchanged(std::string_view bytes, uint32_t from, uint32_t to) {
    if (from == to || to == kUnknownEncoding) {
        return true;
    }
    // Bytes of no known encoding are only taken as they are when they are plain ASCII; the
    // host's encodings all agree on the ASCII range, so such text needs no converter either.
    return IsAscii(bytes) && IsHostEncoding(to) &&
           (from == kUnknownEncoding || IsHostEncoding(from));
}

std::optional<std::string> Host::Convert(const std::string& bytes, uint32_t from, uint32_t to) {
    if (ConvertsUnchanged(bytes, from, to)) {
        return bytes;
    }
    if (from == kUnknownEncoding || !IsHostEncoding(from) || !IsHostEncoding(to)) {
        return std::nullopt;
    }
    return Recode(bytes, from, to);
}

}  // namespace studio
