// PrintText: the formatting half, the same on every system.
#include <cstdarg>
#include <string>

#include "console.h"

namespace tabulon_tool {

void PrintText(std::FILE* stream, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    // With no buffer, vsnprintf only measures, leaving out the closing NUL. It uses up `args`, so
    // the second pass reads the copy.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        // One byte more for the NUL, cut off again below.
        std::string text(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(length));
        WriteText(stream, text);
    }
    va_end(again);
}

}  // namespace tabulon_tool
