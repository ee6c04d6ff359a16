/*
 * Shifts the UTC stamp to local time first, because DOS fields carry no zone, then packs date over
 * time.
 */
#include "packaging/zip_entry_time.h"

uint32_t ZipEntryDosDateTime(platform::FileTime lastWrite) {
    platform::FileTime local;
    uint16_t dosDate = 0;
    uint16_t dosTime = 0;
    if (!platform::FileTimeToLocal(lastWrite, &local) ||
        !platform::FileTimeToDos(local, &dosDate, &dosTime)) {
        return 0;
    }
    return (static_cast<uint32_t>(dosDate) << 16) | dosTime;
}
