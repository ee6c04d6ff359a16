// The permission of a directory the system hands over to its caller.
#pragma once

namespace platform {

// Gives the directory at `path` the mode MakeDir gives a new directory (0777
// under the process umask), undoing the 0700 of MakePrivateDir once the
// directory leaves the shared temporary directory. On Windows a delivered
// directory inherits its access list from where it lands, so this only needs
// to succeed there. False with errno set when the mode cannot be changed;
// never throws (running out of memory answers false with ENOMEM).
bool SetNormalDirectoryMode(const char16_t* path);

}  // namespace platform
