// Reserved device names (CON, NUL, COM1, ...) and device-namespace paths.
#pragma once

namespace platform::win32 {

// True when the last component of `path` is a reserved device name (with or
// without an extension, any case, trailing dots and spaces ignored: "nul",
// "CON.txt", "com1 ") or the path is in the device namespace ("\\.\..."),
// e.g. a named pipe. Such a path is refused before anything opens it, so no
// open can block on a pipe or touch a device.
bool IsDevicePath(const wchar_t* path);

}  // namespace platform::win32
