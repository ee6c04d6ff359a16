// Text from the Win32 calls that fill a caller's buffer and say how large it
// must be (GetFullPathNameW, GetEnvironmentVariableW, GetWindowsDirectoryW):
// asked for the size first, so no text is ever cut at a fixed length.
#pragma once

#include <cstdint>
#include <string>

namespace platform::win32 {

// `call(buffer, size)` answers the text's length without its NUL when it fit
// in `size` units, the size it needs (with the NUL) when it did not, and 0 on
// failure (or for an empty text). Asked with no buffer first, then again
// while the text grows between the calls. False, `*text` empty, for a failure
// or an empty text.
template <class Call>
bool ReadSizedText(Call call, std::wstring* text) {
    uint32_t size = call(nullptr, 0);
    while (size > 1) {
        text->resize(size);
        const uint32_t length = call(text->data(), size);
        if (length == 0) {
            break;
        }
        if (length < size) {
            text->resize(length);
            return true;
        }
        size = length;
    }
    text->clear();
    return false;
}

}  // namespace platform::win32
