// The time stamp of a zip entry: a file's last write as the local DOS date
// and time that the entry headers hold.
#pragma once

#include <cstdint>

#include "platform/file_time.h"

// The DOS date in the upper 16 bits and the DOS time in the lower 16 bits of
// `lastWrite` (UTC) shifted into local time; seconds are counted in pairs, so
// an odd second rounds down. 0 when the local time lies outside the years
// 1980..2107 that the DOS form can hold, or cannot be computed.
uint32_t ZipEntryDosDateTime(platform::FileTime lastWrite);
