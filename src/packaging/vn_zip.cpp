// Packing a directory tree into a new archive.
//
// File access: the archive is written by minizip through file functions over
// the platform layer (zip_file_functions.h), and each file is read through
// the platform's descriptors, so paths in Windows form work the same for both
// and every system call stays behind the platform seam.
#include "packaging/vn_zip.h"

#include "packaging/paths.h"
#include "packaging/zip_archive.h"
#include "platform/error_texts.h"
#include "platform/file_status.h"
#include "text/zt_string_list.h"

using tabulon::packaging::ZipArchive;

bool CVnZip::ZipDirectory(const CZtString& rootDir, const CZtString& zipPath,
                          CZtStringList* storedNames) {
    ZipArchive archive(m_compressionThreads);
    archive.SetZip64Threshold(m_zip64Threshold);
    m_lastErrorNumber = 0;
    if (!archive.Create(zipPath)) {
        m_lastError = archive.LastError();
        m_lastErrorNumber = archive.LastErrorNumber();
        return false;
    }
    CZtStringList list;
    if (!ListFilesRecursive(rootDir, list, false)) {
        return Failed(tabulon::zip_store::kListFailed,
                      platform::ErrorNumber());  // the archive is abandoned as far as it got: empty
    }
    CZtStringList names;
    CZtString name;
    bool stored = true;
    for (uint32_t position = 1; stored && position <= list.m_count; ++position) {
        const CZtString* path = nullptr;
        list.GetItem(position, &path);
        platform::Status status;
        if (path == nullptr || !GetPathStatus(*path, 'e', &status)) {
            return Failed(tabulon::zip_store::kStatusFailed, platform::ErrorNumber());
        }
        if ((status.mode & platform::kModeTypeMask) == platform::kModeDirectory) {
            continue;  // directories leave no entry
        }
        ZipEntryName(rootDir, *path, name);
        stored = archive.AddFile(*path, name) && (storedNames == nullptr || names.Add(name));
    }
    if (!stored || !archive.Finish(m_flush)) {
        return archive.Failed() ? Failed(archive.LastError().GetText(), archive.LastErrorNumber())
                                : Failed(tabulon::zip_store::kAllocateFailed, 0);
    }
    if (storedNames != nullptr) {
        for (uint32_t position = 1; position <= names.m_count; ++position) {
            const CZtString* stored = nullptr;
            names.GetItem(position, &stored);
            if (stored == nullptr || !storedNames->Add(*stored)) {
                return Failed(tabulon::zip_store::kAllocateFailed, 0);
            }
        }
    }
    return true;
}

bool CVnZip::Failed(const char* message, int errorNumber) {
    m_lastError = message;
    m_lastErrorNumber = errorNumber;
    return false;
}
