// The text layer: host strings to and from the plain bytes QuickTime wants (four-character codes
// in MacRoman, native paths in WindowsLatin1). Every read chooses by the host's version between
// the old hosts' string record and asking the host for the bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "host/host_api.h"

namespace zyx {

// A new host string holding the bytes, one reference for the caller; null for no bytes, a count
// outside 1 to 0x7FFFFFFF, or when the host cannot make one. MacRoman, WindowsLatin1 and unknown
// text made only of bytes below 0x80 is tagged ASCII.
HostString BuildHostString(const char* bytes, int64_t count, TextEncoding encoding);

// Who filled a StringData record, and so how it goes back.
enum class StringDataOwner : unsigned char {
    None,      // not filled: nothing to release
    Host,      // "PluginGetStringData" filled it: "PluginDisposeStringData" releases it
    Fallback,  // filled from "StringGetCString" and "LenB" into a block from malloc: free
};

// Fills the record with the string's bytes in the encoding (kEncodingUnknown: as stored),
// through the host's string-data entry, or without it through the host's C-string and LenB.
[[nodiscard]] StringDataOwner ObtainStringData(HostString string, TextEncoding encoding,
                                               StringData* record);
// Releases a record the way ObtainStringData filled it.
void ReleaseStringData(StringData* record, StringDataOwner owner);

// Holds a host string for one operation and gives its text, zero-terminated, in MacRoman or
// WindowsLatin1. Each view is computed on first request and kept; everything the reader takes
// it releases at disposal (or destruction), which may happen more than once.
class StringReader {
  public:
    explicit StringReader(HostString string);
    ~StringReader();
    StringReader(const StringReader&) = delete;
    StringReader& operator=(const StringReader&) = delete;

    const char* MacRomanText();
    int32_t MacRomanLength();
    const char* WindowsLatin1Text();
    int32_t WindowsLatin1Length();
    // A view or the re-tagging of the source could not be had.
    bool Failed() const { return failed_; }
    void Dispose();

  private:
    struct View {
        HostString conversion = nullptr;  // old hosts: the converted string, owned
        std::optional<int32_t> length;    // none until the view is computed
        const char* text = nullptr;
        void* copy = nullptr;  // a block holding the text when a zero byte had to be added
        StringData record{};
        StringDataOwner recordOwner = StringDataOwner::None;
    };

    void Initialise();
    void Compute(View& view, TextEncoding encoding);
    void TakeBytes(View& view, TextEncoding encoding);
    void Terminate(View& view);
    static void Release(View& view);

    HostString source_ = nullptr;  // locked, or a re-tagged copy owned by the reader
    View windowsLatin1_;
    View macRoman_;
    bool raw_ = false;  // unknown encoding, bytes below 0x80 only: views are the bytes as stored
    bool failed_ = false;
};

// The native path of a host folder item as WindowsLatin1 text. Keeps the item locked until
// disposal.
class FolderItemPath {
  public:
    explicit FolderItemPath(HostObject item);
    ~FolderItemPath();
    FolderItemPath(const FolderItemPath&) = delete;
    FolderItemPath& operator=(const FolderItemPath&) = delete;

    // The path, zero-terminated; the empty text when the host gives none; null for no item or
    // when no reader could be made. Valid until disposal.
    const char* NativePathText();
    void Dispose();

  private:
    HostObject item_ = nullptr;
    std::unique_ptr<StringReader> reader_;
};

// The QuickTime code of a string's first four MacRoman characters, first in the most significant
// byte; missing characters are spaces ("ab" is 'ab  ', an unreadable string '    ').
uint32_t FourCharCodeFromString(HostString string);

}  // namespace zyx
