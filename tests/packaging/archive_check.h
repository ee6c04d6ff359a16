// What the zip writer's tests share: Windows-form paths, a read-back with
// minizip's independent unzip reader, and outside tools run through the shell.
#pragma once

#include <minizip/unzip.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/portable.h"

namespace zip_test {

namespace fs = std::filesystem;

// A native path in the Windows form the system passes around.
inline std::string WinPath(const fs::path& path) {
    std::string text = path.string();
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        }
    }
    return text;
}

struct ReadEntry {
    std::string name;
    std::string data;
    unz_file_info64 info{};
};

// Every entry of the archive in central-directory order, with its data; each
// entry's CRC is checked by the reader when the entry is closed.
inline std::vector<ReadEntry> ReadArchive(const std::string& nativePath) {
    std::vector<ReadEntry> entries;
    unzFile zip = unzOpen64(nativePath.c_str());
    if (zip == nullptr) {
        ADD_FAILURE() << "unzip reader cannot open " << nativePath;
        return entries;
    }
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        ReadEntry entry;
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &entry.info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            ADD_FAILURE() << "entry information unreadable";
            break;
        }
        entry.name.assign(name, entry.info.size_filename);
        EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK) << entry.name;
        char chunk[4096];
        int got;
        while ((got = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0) {
            entry.data.append(chunk, static_cast<size_t>(got));
        }
        EXPECT_EQ(got, 0) << "read error in " << entry.name;
        EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << "CRC mismatch in " << entry.name;
        entries.push_back(std::move(entry));
    }
    unz_global_info64 global;
    EXPECT_EQ(unzGetGlobalInfo64(zip, &global), UNZ_OK);
    EXPECT_EQ(global.number_entry, entries.size());
    unzClose(zip);
    return entries;
}

inline bool HaveCommand(const char* name) {
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// Output and exit status of a shell command.
inline std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return out;
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        out.append(chunk, got);
    }
    const int raw = pclose(pipe);
    *status = tabulon_test::ExitStatusOf(raw);
    return out;
}

}  // namespace zip_test
