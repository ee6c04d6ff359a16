// Whether a directory in the shared temporary directory is this user's own,
// private one: what the tool makes for itself, and the only kind whose
// contents it may trust when it reclaims what a killed run left.
#pragma once

#include <filesystem>

namespace tabulon_tool {

// True for a directory (not a link to one) owned by this process's user and
// closed to everyone else. Windows: the temporary directory is the user's
// own, so every directory in it is.
bool IsOwnPrivateDirectory(const std::filesystem::path& dir);

}  // namespace tabulon_tool
