// Paths as the system's own tools write them, for texts meant for people.
//
// The library keeps paths in Windows form, with backslashes as separators; on
// POSIX the layer turns each into '/' when it reaches the system, and a
// failure text shows the path the user would type.
#pragma once

#include <algorithm>
#include <string>

namespace platform {

inline std::string ShownPath(std::string path) {
#if !defined(_WIN32)
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return path;
}

}  // namespace platform
