#include "private_temp.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>

#include "note_fields.h"
#include "own_directory.h"

namespace tabulon_tool {
namespace fs = std::filesystem;
namespace {

// What a mark of this tool says it is, and what its file name is made of.
constexpr const char* kMarkKind = "tabulon private temporary directory\n";
constexpr const char* kPrefix = "tabulon-";
constexpr const char* kMarkSuffix = ".lock";
// Inside the directory: the extra files' paths, each ended by a NUL (a
// path can hold any other character).
constexpr const char* kExtraNote = "extra files";

fs::path MarkOf(const fs::path& dir) {
    fs::path mark = dir;
    mark += kMarkSuffix;
    return mark;
}

std::vector<fs::path> ReadExtraNote(const fs::path& dir) {
    std::ifstream file(dir / kExtraNote, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::vector<fs::path> files;
    std::string_view note = text;
    while (std::optional<fs::path> path = TakePathField(note)) {
        files.push_back(std::move(*path));
    }
    return files;
}

// Every regular file named `name` in the subdirectories of `dir` (the
// library's staging): the tool's own notes lie in `dir` itself.
std::vector<fs::path> FilesNamed(const fs::path& dir, const fs::path& name) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it.depth() > 0 && it->path().filename() == name && it->is_regular_file(kind) &&
            !it->is_symlink(kind)) {
            found.push_back(it->path());
        }
    }
    return found;
}

bool MoveBack(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) {
        return true;
    }
    // Another file system: a copy that refuses to replace, then the move's
    // second half.
    if (!fs::copy_file(from, to, fs::copy_options::none, ec)) {
        return false;
    }
    fs::remove(from, ec);
    return true;
}

// Puts each extra file the killed run had moved into `dir` back where it
// came from. An extra file found neither there nor inside was delivered
// with the result. False when one cannot be put back, or is not found
// unambiguously: then nothing may be removed.
bool GiveBackExtraFiles(const fs::path& dir) {
    bool all = true;
    for (const fs::path& origin : ReadExtraNote(dir)) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(origin, ec))) {
            continue;  // never moved, or something new is in its place
        }
        const std::vector<fs::path> found = FilesNamed(dir, origin.filename());
        if (found.size() > 1 || (found.size() == 1 && !MoveBack(found[0], origin))) {
            all = false;
        }
    }
    return all;
}

bool RemoveTree(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    return !fs::exists(fs::symlink_status(dir, ec));
}

}  // namespace

std::unique_ptr<PrivateTempDir> PrivateTempDir::Make(const fs::path& parent, std::string& error) {
    if (parent.empty()) {
        error = "no temporary directory is known";  // never the working directory
        return nullptr;
    }
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code ec;
    // The path is set only once the directory is this run's: before that,
    // the destructor must not remove anything.
    std::unique_ptr<PrivateTempDir> dir(new PrivateTempDir(fs::path()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%08x", kPrefix, static_cast<unsigned>(random()));
        const fs::path path = parent / name;
        if (fs::exists(fs::symlink_status(path, ec)) ||
            fs::exists(fs::symlink_status(MarkOf(path), ec))) {
            continue;  // taken
        }
        if (!dir->m_mark.Create(MarkOf(path).u16string().c_str(), kMarkKind)) {
            ec = std::error_code(errno, std::generic_category());
            if (errno == EEXIST) {
                continue;
            }
            break;
        }
        if (!fs::create_directory(path, ec)) {
            dir->m_mark.Release();
            if (ec) {
                break;
            }
            continue;  // taken meanwhile
        }
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
        dir->m_path = path;
        return dir;
    }
    error = "cannot make a temporary directory in " + parent.string() +
            (ec ? ": " + ec.message() : std::string());
    return nullptr;
}

bool PrivateTempDir::NoteExtraFiles(const std::vector<fs::path>& files) {
    if (files.empty()) {
        return true;
    }
    std::string text;
    for (const fs::path& file : files) {
        AppendPathField(text, file);
    }
    std::ofstream note(m_path / kExtraNote, std::ios::binary);
    note.write(text.data(), static_cast<std::streamsize>(text.size()));
    note.close();
    return !note.fail();
}

bool PrivateTempDir::Remove() {
    if (m_path.empty()) {
        return true;
    }
    // Extra files that the library had moved into its staging and not
    // delivered (a stop at once, a failed give-back) go home first.
    if (!GiveBackExtraFiles(m_path)) {
        m_path.clear();
        m_mark.Drop();  // for a later run to try again
        return false;
    }
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (RemoveTree(m_path)) {
            m_path.clear();
            m_mark.Release();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_path.clear();
    m_mark.Drop();
    return false;
}

std::unique_ptr<PrivateTempDir> PrivateTempDir::Adopt(const fs::path& dir) {
    std::unique_ptr<PrivateTempDir> adopted(new PrivateTempDir(fs::path()));
    if (!adopted->m_mark.ClaimAbandoned(MarkOf(dir).u16string().c_str(), kMarkKind)) {
        return nullptr;  // in use, of another kind, or gone meanwhile
    }
    // Only this user's private directory, as the tool makes it, is adopted:
    // what is inside is then trusted (extra files are moved out of it),
    // where another user's look-alike could name any path as an extra
    // file's home, and another user's real leftover holds that user's files.
    std::error_code status;
    if (fs::exists(fs::symlink_status(dir, status)) && !IsOwnPrivateDirectory(dir)) {
        adopted->m_mark.Drop();
        errno = EPERM;
        return nullptr;
    }
    adopted->m_path = dir;
    return adopted;
}

int PrivateTempDir::ReclaimAbandoned(const fs::path& parent) {
    int reclaimed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        const std::u8string text = name.u8string();
        std::error_code kind;
        if (!text.starts_with(reinterpret_cast<const char8_t*>(kPrefix)) ||
            !text.ends_with(reinterpret_cast<const char8_t*>(kMarkSuffix)) ||
            !it->is_regular_file(kind)) {
            continue;
        }
        fs::path dir = it->path();
        dir.replace_extension();  // "tabulon-<hex>.lock" guards "tabulon-<hex>"
        std::unique_ptr<PrivateTempDir> abandoned = Adopt(dir);
        if (abandoned && abandoned->Remove()) {
            ++reclaimed;
        }
    }
    return reclaimed;
}

}  // namespace tabulon_tool
