// Paths as the Win32 calls take them, at any length.
#pragma once

#include <string>

namespace platform::win32 {

// Paths from this long on (once made absolute) get the "\\?\" form: the
// longest directory CreateDirectoryW takes in the plain form is MAX_PATH - 12.
inline constexpr size_t kLongPathFrom = 248;

// The full path of `path` (GetFullPathNameW: the working directory, "." and
// "..", forward slashes resolved), asked for its length first, so any length
// is fine. False, `*full` empty and the last system error set, when the
// system cannot make one.
bool FullPathOf(const wchar_t* path, std::wstring* full);

// The form of a path to hand to a Win32 or C runtime call. A path that is
// short, once made absolute, is passed as given, so its meaning is exactly
// the one the system gives it. A longer one is made absolute and given the
// "\\?\" prefix ("\\?\UNC\server\share\..." for a network path), which lifts
// MAX_PATH on every Windows, whether long paths are enabled for the process
// or not. A path that has a prefix already ("\\?\", "\\.\", "\??\") is
// passed as given: it says literally what it names.
//
// The object must outlive every use of c_str(); it is not copied.
class SystemPath {
  public:
    explicit SystemPath(const char16_t* path);
    explicit SystemPath(const wchar_t* path);
    SystemPath(const SystemPath&) = delete;
    SystemPath& operator=(const SystemPath&) = delete;

    const wchar_t* c_str() const { return m_text; }

  private:
    std::wstring m_long;
    const wchar_t* m_text;
};

// Whether the path begins with one of the prefixes that make the system take
// it literally: "\\?\", "\\.\" or "\??\".
bool HasLiteralPrefix(const wchar_t* path);

}  // namespace platform::win32
