/*
 * Walks a zip archive entry by entry through minizip and copies each header and its inflated data
 * into a ZipEntry. ReadZip holds the handle and the loop, ReadCurrent reads the entry the handle
 * stands on, and the first failure stops the walk with its text in `error`. DosDateTime packs a
 * time in the layout of ZipEntry's dosDateTime, so the two compare as plain numbers.
 */
#include "zip_reader.h"

#include <unzip.h>

namespace e2e {

namespace {

bool ReadCurrent(unzFile zf, ZipEntry* entry, std::string* error) {
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
        *error = "cannot read an entry's header";
        return false;
    }
    entry->name.assign(name, info.size_filename);
    entry->flag = static_cast<uint32_t>(info.flag);
    entry->method = static_cast<uint32_t>(info.compression_method);
    entry->dosDateTime = static_cast<uint32_t>(info.dosDate);
    entry->internalAttributes = static_cast<uint32_t>(info.internal_fa);
    entry->externalAttributes = static_cast<uint32_t>(info.external_fa);
    if (unzOpenCurrentFile(zf) != UNZ_OK) {
        *error = "cannot open entry " + entry->name;
        return false;
    }
    char buffer[8192];
    int got;
    // Zero ends the data and a negative value is a read error; `got` keeps which one it was until
    // after the close.
    while ((got = unzReadCurrentFile(zf, buffer, sizeof buffer)) > 0) {
        entry->data.append(buffer, static_cast<size_t>(got));
    }
    // Closing checks the CRC-32 of the whole entry.
    const int closed = unzCloseCurrentFile(zf);
    if (got < 0 || closed != UNZ_OK) {
        *error = "bad data or CRC in entry " + entry->name;
        return false;
    }
    if (entry->data.size() != info.uncompressed_size) {
        *error = "size mismatch in entry " + entry->name;
        return false;
    }
    return true;
}

}  // namespace

bool ReadZip(const std::string& path, std::vector<ZipEntry>* entries, std::string* error) {
    entries->clear();
    unzFile zf = unzOpen64(path.c_str());
    if (zf == nullptr) {
        *error = "not a readable zip archive: " + path;
        return false;
    }
    bool ok = true;
    int step = unzGoToFirstFile(zf);
    while (ok && step == UNZ_OK) {
        ZipEntry entry;
        ok = ReadCurrent(zf, &entry, error);
        // A failed entry is stored too, so after a false return the last element may be partly
        // filled.
        entries->push_back(std::move(entry));
        step = unzGoToNextFile(zf);
    }
    if (ok && step != UNZ_END_OF_LIST_OF_FILE && step != UNZ_OK) {
        *error = "central directory cannot be walked";
        ok = false;
    }
    unzClose(zf);
    return ok;
}

uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
    // 2024-03-05 13:45:31 gives date 0x5865 and time 0x6DAF, together 0x58656DAF. Years must lie
    // in 1980 to 2107 to fit the seven bits.
    const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    const uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

}  // namespace e2e
