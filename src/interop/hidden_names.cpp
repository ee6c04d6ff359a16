#include "interop/hidden_names.h"

#include <string>
#include <utility>

#include "files/temp_files.h"
#include "packaging/paths.h"
#include "platform/descriptors.h"
#include "platform/error_kinds.h"
#include "platform/error_texts.h"
#include "platform/path_ops.h"
#include "platform/temp_names.h"

namespace {

// Enough for any real collision; a directory that refuses this many is broken.
constexpr int kHiddenNameAttempts = 100;

// `held`, when given, receives the descriptor, left open.
bool MakeHiddenFileAt(const char16_t* path, int* held) {
    const int fd = platform::Open(path,
                                  platform::kOpenReadWrite | platform::kOpenCreate |
                                      platform::kOpenExclusive | platform::kOpenBinary,
                                  platform::kShareDenyNone,
                                  platform::kPermissionRead | platform::kPermissionWrite);
    if (fd < 0) {
        return false;
    }
    if (held != nullptr) {
        *held = fd;
    } else {
        platform::Close(fd);
    }
    return true;
}

// Closes a held descriptor unless it was handed over.
class HeldDescriptor {
  public:
    explicit HeldDescriptor(int* fd) : m_fd(fd) {}
    ~HeldDescriptor() {
        if (m_fd != nullptr && *m_fd >= 0) {
            platform::Close(*m_fd);
            *m_fd = -1;
        }
    }
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;

    void HandOver() { m_fd = nullptr; }

  private:
    int* m_fd;
};

// Removes the reserved temporary file on every way out, memory running out
// while the hidden name is made included.
class ReservedName {
  public:
    explicit ReservedName(std::u16string path) : m_path(std::move(path)) {}
    ~ReservedName() { platform::UnlinkFile(m_path.c_str()); }
    ReservedName(const ReservedName&) = delete;
    ReservedName& operator=(const ReservedName&) = delete;

    const std::u16string& Path() const { return m_path; }

  private:
    std::u16string m_path;
};

// Removes what was made under the hidden name unless it was handed over.
class MadeHidden {
  public:
    MadeHidden(const std::u16string& path, bool asDirectory)
        : m_path(path), m_asDirectory(asDirectory) {}
    ~MadeHidden() {
        if (!m_kept) {
            m_asDirectory ? platform::RemoveDir(m_path.c_str())
                          : platform::UnlinkFile(m_path.c_str());
        }
    }
    MadeHidden(const MadeHidden&) = delete;
    MadeHidden& operator=(const MadeHidden&) = delete;

    void Keep() { m_kept = true; }

  private:
    const std::u16string& m_path;
    bool m_asDirectory;
    bool m_kept = false;
};

bool MakeHidden(const CZtString& directory, bool asDirectory, CZtString& hidden,
                std::u16string* wide, int* held) {
    // As MakeTempFileName takes the directory: trailing slashes dropped.
    CZtString trimmed(directory);
    trimmed.TrimRight("/");
    const std::u16string where = trimmed.GetLength() > 0 ? trimmed.GetWide() : u".";
    for (int attempt = 0; attempt < kHiddenNameAttempts; ++attempt) {
        std::u16string path;
        if (!platform::MakeTempFile(where.c_str(), u"Ztf", &path)) {
            return false;
        }
        // The file only reserves the name; it goes on every way out.
        const ReservedName reserved(std::move(path));
        const size_t start = reserved.Path().find_last_of(u"\\/") + 1;  // 0 when there is none
        std::u16string candidate =
            reserved.Path().substr(0, start) + u"." + reserved.Path().substr(start);

        const bool made = asDirectory ? platform::MakeDir(candidate.c_str())
                                      : MakeHiddenFileAt(candidate.c_str(), held);
        const int error = platform::ErrorNumber();
        if (made) {
            MadeHidden result(candidate, asDirectory);
            HeldDescriptor descriptor(held);  // closed before the file goes
            hidden.AssignWide(candidate.c_str(), static_cast<unsigned>(candidate.size()));
            result.Keep();
            descriptor.HandOver();
            if (wide != nullptr) {
                *wide = std::move(candidate);
            }
            return true;
        }
        if (!platform::IsNameTakenError(error)) {
            platform::SetErrorNumber(error);
            return false;
        }
    }
    return false;
}

}  // namespace

bool MakeHiddenDirectory(const CZtString& directory, CZtString& hidden) {
    return MakeHidden(directory, true, hidden, nullptr, nullptr);
}

bool MakeHiddenFile(const CZtString& directory, CZtString& hidden, std::u16string* wide,
                    int* held) {
    if (held != nullptr) {
        *held = -1;
    }
    return MakeHidden(directory, false, hidden, wide, held);
}

CZtString ContainingDirectory(const CZtString& path) {
    const char* text = path.GetText();
    CZtString directory;
    if (const unsigned end = BaseNameStart(path); end > 0) {
        path.MidInto(directory, 0, end, false);
        return directory;
    }
    if (path.GetLength() >= 2 && text[1] == ':') {
        directory.AssignBytes(text, 2);
    }
    directory.Append(".");
    return directory;
}
