// Reads a zip archive back with minizip's unzip side, which shares no code
// with the writer under test beyond zlib itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct ZipEntry {
    std::string name;   // raw bytes of the stored name
    uint32_t flag = 0;  // general-purpose bit flag
    uint32_t method = 0;
    uint32_t dosDateTime = 0;  // date in the upper 16 bits, time in the lower
    uint32_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    std::string data;  // inflated; a CRC mismatch makes the read fail
};

// Every entry in central-directory order. False with `error` set when the
// archive or any entry cannot be read.
bool ReadZip(const std::string& path, std::vector<ZipEntry>* entries, std::string* error);

// The DOS date (upper 16 bits) and time (lower 16 bits) of a broken-down
// local time, seconds halved as the format stores them.
uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace e2e
