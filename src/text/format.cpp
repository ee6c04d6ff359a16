// Format: one formatting pass into storage reserved from the estimate.
#include "text/format.h"

#include <cstdio>
#include <cstring>

#include "text/encodings.h"

int Format(CZtString& out, const char* format, ...) {
    out.DropWide();
    if (format == nullptr || format[0] == 0) {
        out.Reset(1);
        return 0;
    }
    // The format is text of the system's own and is accepted like any other
    // text; a decoded copy lives for the whole call. A format taken from out
    // itself is copied too, since reserving may move out's storage.
    const char* text = format;
    CZtString copy;
    const bool inOut =
        out.m_data != nullptr && format >= out.m_data && format < out.m_data + out.m_size;
    if (inOut || !IsValidUtf8(format, CZtString::RoomFor(std::strlen(format)))) {
        copy.Assign(format);
        text = copy.GetText();
    }

    va_list args;
    va_start(args, format);
    const int estimate = EstimateFormatLength(text, args);
    out.Reserve(static_cast<unsigned>(estimate) + 1, false);
    out.m_data[0] = 0;
    const int written = std::vsnprintf(out.m_data, out.m_size, text, args);
    va_end(args);

    // Whatever the formatter left, the text ends within the storage.
    out.m_data[out.m_size - 1] = 0;
    out.m_length = static_cast<uint32_t>(std::strlen(out.m_data));
    if (written < 0 || static_cast<unsigned>(written) >= out.m_size) {
        return -1;
    }
    return written;
}
