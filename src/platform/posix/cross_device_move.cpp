#include "platform/posix/cross_device_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/posix/failure.h"

namespace platform::posix {
namespace {

constexpr size_t kChunk = 64 * 1024;

class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    bool Close() {
        int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }

  private:
    int m_fd;
};

bool CopyBytes(int in, int out) {
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        ssize_t got = read(in, buffer.get(), kChunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(out, buffer.get() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR) {
                return false;
            }
            done += put > 0 ? put : 0;
        }
    }
}

// Writes the copy; false with errno set on the first failure.
bool WriteCopy(int in, const struct stat& st, const std::string& to) {
    Fd out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.Get() < 0) {
        return false;
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return CopyBytes(in, out.Get()) && fchmod(out.Get(), st.st_mode & 07777) == 0 &&
           futimens(out.Get(), times) == 0 && out.Close();
}

bool Undo(const std::string& to) {
    int saved = errno;
    unlink(to.c_str());
    return Fail(saved);
}

}  // namespace

bool MoveFileAcrossDevices(const std::string& from, const std::string& to) {
    // Without blocking: a FIFO without a writer would hold a plain open for
    // ever. It opens at once this way and is refused below; O_NONBLOCK has no
    // effect on the reads of a regular file.
    Fd in(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (in.Get() < 0 || fstat(in.Get(), &st) != 0) {
        return FailWithErrno();
    }
    if (!S_ISREG(st.st_mode)) {
        return Fail(EXDEV);
    }
    if (!WriteCopy(in.Get(), st, to)) {
        return errno == EEXIST ? FailWithErrno() : Undo(to);
    }
    return unlink(from.c_str()) == 0 ? true : Undo(to);
}

}  // namespace platform::posix
