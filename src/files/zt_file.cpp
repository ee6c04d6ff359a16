// CZtFile: lifecycle, opens, the device check and deletion.
#include "files/zt_file.h"

#include "platform/descriptors.h"
#include "platform/error_texts.h"
#include "platform/path_ops.h"

namespace {

// A created file gets read and write permission (0666 under the umask).
constexpr int kCreatePermission = platform::kPermissionRead | platform::kPermissionWrite;

// The platform flags for Open's flag word.
uint32_t PlatformOpenFlags(uint32_t flags) {
    uint32_t result = 0;
    // FileRead decides alone: with it set, FileNoTruncate has no effect, and FileWrite is tested
    // nowhere. FileWrite by itself (0x0010) thus gives write-only, create, truncate and binary;
    // 0x0012 adds FileNoTruncate and keeps the old content.
    if (flags & CZtFile::FileRead) {
        result = platform::kOpenReadOnly;
    } else {
        result = platform::kOpenWriteOnly | platform::kOpenCreate;
        if (!(flags & CZtFile::FileNoTruncate)) {
            result |= platform::kOpenTruncate;
        }
    }
    result |= (flags & CZtFile::FileText) ? platform::kOpenText : platform::kOpenBinary;
    if (flags & CZtFile::FileDeleteOnClose) {
        result |= platform::kOpenTemporary;
    }
    if (flags & CZtFile::FileSequential) {
        result |= platform::kOpenSequential;
    }
    if (flags & CZtFile::FileAppend) {
        result |= platform::kOpenAppend;
    }
    return result;
}

}  // namespace

CZtFile::CZtFile(const CZtString& name) : m_name(name) {}

CZtFile::~CZtFile() {
    // A virtual call in a destructor runs this class's Close, even when a derived class overrides
    // it.
    Close();
}

void CZtFile::SetName(const CZtString& name) {
    m_name.Assign(name);
    m_handle = 0;
    m_eof = false;
}

// Drops the platform's answer; code that has to know whether written data arrived uses
// CloseChecked, as CopyFrom does. On a closed object it does nothing, so the other methods call it
// without testing first.
void CZtFile::Close() {
    if (IsOpen()) {
        platform::Close(m_handle);
        m_handle = 0;
        m_eof = false;
    }
}

bool CZtFile::CloseChecked() {
    if (!IsOpen()) {
        return true;
    }
    const bool closed = platform::Close(m_handle);
    // Cleared even when the close failed, so that no later Close acts on a number the system may
    // have handed to another file.
    m_handle = 0;
    m_eof = false;
    if (!closed) {
        SetErrorFromErrno();
    }
    return closed;
}

void CZtFile::SetErrorFromErrno() {
    m_errorText.Assign(platform::ErrorNumberText(platform::ErrorNumber()).c_str());
}

bool CZtFile::OpenDescriptor(uint32_t platformFlags, int share) {
    if (IsOpen()) {
        return false;
    }
    m_eof = false;
    bool result = false;
    if (m_name.GetLength() > 0) {
        const int fd = platform::Open(m_name.GetWide(), platformFlags, share, kCreatePermission);
        if (fd != -1) {
            // Stored before the check because CheckRegularFile looks at m_handle. For a device it
            // calls Close, which sets m_handle back to 0, so the test below catches a refused
            // device as well as a failed open.
            m_handle = fd;
            result = CheckRegularFile();
        }
    }
    if (!IsOpen()) {
        SetErrorFromErrno();
    }
    return result;
}

bool CZtFile::Open(const CZtString& name, uint32_t flags) {
    // Needed first: OpenDescriptor refuses an object that is still open.
    Close();
    m_name.Assign(name);
    return Open(flags);
}

bool CZtFile::Open(uint32_t flags) {
    return OpenDescriptor(PlatformOpenFlags(flags), platform::kShareDenyNone);
}

bool CZtFile::OpenReadWrite(const CZtString& name) {
    Close();
    m_name.Assign(name);
    return OpenReadWrite();
}

bool CZtFile::OpenReadWrite() {
    return OpenDescriptor(platform::kOpenReadWrite | platform::kOpenBinary,
                          platform::kShareDenyNone);
}

bool CZtFile::CreateDenyWrite() {
    // Other openers may only read; the platform may not enforce that.
    return OpenDescriptor(platform::kOpenReadWrite | platform::kOpenCreate |
                              platform::kOpenTruncate | platform::kOpenBinary,
                          platform::kShareDenyWrite);
}

bool CZtFile::Create() {
    return OpenDescriptor(platform::kOpenReadWrite | platform::kOpenCreate |
                              platform::kOpenTruncate | platform::kOpenBinary,
                          platform::kShareDenyNone);
}

bool CZtFile::OpenRead() {
    return Open(FileRead);
}

bool CZtFile::CanOpen() {
    if (IsOpen()) {
        return true;
    }
    const bool opened = OpenRead();
    // Does nothing when the open failed; m_errorText then keeps the reason.
    Close();
    return opened;
}

// On an open object this examines m_handle; on a closed one it opens the name read-only into a
// local descriptor and leaves m_handle alone. An empty name passes here, though OpenDescriptor
// fails for it.
bool CZtFile::CheckRegularFile() {
    int fd = m_handle;
    const bool openedHere = !IsOpen();
    if (openedHere) {
        if (m_name.GetLength() == 0) {
            return true;
        }
        fd = platform::Open(m_name.GetWide(), platform::kOpenReadOnly, platform::kShareDenyNone,
                            platform::kPermissionRead);
        if (fd == -1) {
            return false;
        }
    }
    // Devices (console, null device) open like files but are none; a status
    // that cannot be read is not trusted either.
    platform::Status status;
    const bool regular =
        platform::DescriptorStatus(fd, &status) && !(status.mode & platform::kModeCharDevice);
    // The local descriptor is released whatever the answer; the object's own stays open when it
    // passed.
    if (openedHere) {
        platform::Close(fd);
    } else if (!regular) {
        Close();
    }
    return regular;
}

bool CZtFile::Delete() {
    Close();
    if (m_name.GetLength() == 0) {
        return true;
    }
    if (!platform::UnlinkFile(m_name.GetWide())) {
        SetErrorFromErrno();
        return false;
    }
    return true;
}

// Holds virtual slot 22, so that the operations after it keep their places.
bool CZtFile::Reserved1() {
    return false;
}

bool CZtFile::Reserved2() {
    return false;
}

// Failure gives just -1: unlike Delete, this puts no reason in m_errorText.
int CZtFile::Commit() {
    return platform::Commit(m_handle) ? 0 : -1;
}
