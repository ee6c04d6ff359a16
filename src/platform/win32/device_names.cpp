/*
 * Decides from a path's text alone, without asking the system, whether it names a device; Open
 * refuses such a path before the runtime sees it.
 */
#include "platform/win32/device_names.h"

#include <cwctype>
#include <string>

namespace platform::win32 {

bool IsDevicePath(const wchar_t* path) {
    std::wstring p = path;
    if (p.size() >= 4 && (p[0] == L'\\' || p[0] == L'/') && (p[1] == L'\\' || p[1] == L'/') &&
        p[2] == L'.' && (p[3] == L'\\' || p[3] == L'/')) {
        return true;
    }
    size_t cut = p.find_last_of(L"\\/:");
    std::wstring last = cut == std::wstring::npos ? p : p.substr(cut + 1);
    // Cutting at the first dot drops every extension: "C:\tmp\com1 .tar.gz" gives "com1 .tar.gz",
    // then "com1 ", and after trimming and upper-casing "COM1", a device.
    size_t dot = last.find(L'.');
    std::wstring base = dot == std::wstring::npos ? last : last.substr(0, dot);
    while (!base.empty() && (base.back() == L' ' || base.back() == L'.')) {
        base.pop_back();
    }
    for (wchar_t& c : base) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
        base == L"CONOUT$") {
        return true;
    }
    return base.size() == 4 &&
           (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
           base[3] >= L'1' && base[3] <= L'9';
}

}  // namespace platform::win32
