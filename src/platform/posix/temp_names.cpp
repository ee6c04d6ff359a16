#include "platform/temp_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/posix/failure.h"
#include "platform/posix/native_path.h"

namespace platform {
namespace {

constexpr int kAttempts = 256;      // names tried before giving up
constexpr size_t kPrefixUnits = 3;  // GetTempFileNameW uses three

// Successive numbers of one process never repeat (an odd step is a bijection
// modulo 2^32); the random start keeps processes apart, and the exclusive
// create settles any collision that remains.
uint32_t NextNumber() {
    static const uint32_t start = std::random_device{}();
    static std::atomic<uint32_t> counter{0};
    return start + counter.fetch_add(1) * 0x9E3779B9u;
}

std::u16string HexName(const std::u16string& prefix, uint32_t number) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string name = prefix;
    for (int shift = 28; shift >= 0; shift -= 4) {
        name.push_back(kDigits[(number >> shift) & 0xF]);
    }
    return name + u".TMP";
}

// Creates the file exclusively, 0600: readable only by the user, whatever
// directory it lands in. False with errno set when the name is taken (EEXIST)
// or the directory unusable.
bool CreateExclusive(const std::u16string& path) {
    std::string native;
    if (!posix::ToNativePath(path.c_str(), &native)) {
        return false;
    }
    int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

}  // namespace

bool GetTempDirectory(std::u16string* directory) {
    const char* env = std::getenv("TMPDIR");
    std::string dir = (env != nullptr && *env != 0) ? env : "/tmp";
    if (dir.back() != '/') {
        dir.push_back('/');
    }
    *directory = posix::FromNativeName(dir);
    return true;
}

bool MakeTempFile(const char16_t* directory, const char16_t* prefix, std::u16string* path) {
    path->clear();
    if (directory == nullptr || prefix == nullptr) {
        return posix::Fail(EINVAL);
    }
    std::u16string base = directory;
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/') {
        base.push_back(u'/');
    }
    std::u16string shortPrefix = std::u16string(prefix).substr(0, kPrefixUnits);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::u16string candidate = base + HexName(shortPrefix, NextNumber());
        if (CreateExclusive(candidate)) {
            *path = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) {
            return posix::FailWithErrno();
        }
    }
    return posix::Fail(EEXIST);
}

}  // namespace platform
