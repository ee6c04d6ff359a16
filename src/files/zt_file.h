// CZtFile: a named file on disk plus, while open, a low-level descriptor.
//
// Contract for callers in other folders:
//   - Every operation answers with a bool or a count and never throws (except
//     std::bad_alloc from string storage); the reason for a failure is left in
//     m_errorText, which a later success does not clear (Rename empties it
//     when it starts).
//   - Descriptor 0 is the closed state; an open never stores -1.
//   - Opens succeed only on a closed object (the forms that take a name close
//     first). Every open ends with CheckRegularFile: a device is refused.
//   - Queries that need the content (GetSize, GetSize64, IsEmpty, CanOpen,
//     GetCrc, GetTextCrc, DetectByteOrderMark) open a closed object for
//     reading and close it again; on an open object they put back the
//     position: GetSize/GetSize64 always, the others when m_eof was clear.
//   - ReadLine leaves the position exactly behind the line it returns (the
//     line cut is in files/line_scan.h).
//   - Commit, LockRegion, UnlockRegion, Tell and Tell64 assume an open file.
//   - One object belongs to one thread; several objects may share a file.
// Slot order of the virtual operations is fixed: do not reorder them.
#pragma once

#include <cstdint>

#include "files/date_time.h"
#include "text/zt_buffer.h"
#include "text/zt_string.h"

namespace tabulon::files {
class MemoryFile;
}

class CZtFile {
  public:
    // Open flags (bits of Open's argument).
    static constexpr uint32_t FileNoTruncate = 0x0002;  // writing: keep the content
    static constexpr uint32_t FileRead = 0x0004;        // read only; without it: write, create
    static constexpr uint32_t FileWrite = 0x0010;       // what callers pass for writing; no effect
    static constexpr uint32_t FileText = 0x0800;        // line-end translation (none on POSIX)
    static constexpr uint32_t FileDeleteOnClose = 0x2000;
    static constexpr uint32_t FileSequential = 0x4000;  // access hint
    static constexpr uint32_t FileAppend = 0x8000;      // every write goes to the end

    // Byte-order marks found by DetectByteOrderMark.
    enum ByteOrderMark {
        BomNone = 0,
        BomUtf8 = 1,
        BomUtf16Le = 2,
        BomUtf16Be = 3,
        BomUtf32Le = 4,
        BomUtf32Be = 5,
    };

    CZtFile() = default;
    // Takes the name; nothing touches the disk.
    explicit CZtFile(const CZtString& name);
    CZtFile(const CZtFile&) = delete;
    CZtFile& operator=(const CZtFile&) = delete;

    virtual ~CZtFile();  // 0
    // Does not close an open descriptor: callers close first.
    virtual void SetName(const CZtString& name);               // 1
    virtual void Close();                                      // 2
    virtual bool Open(const CZtString& name, uint32_t flags);  // 3
    virtual bool Open(uint32_t flags);                         // 4
    virtual bool OpenReadWrite(const CZtString& name);         // 5
    virtual bool OpenReadWrite();                              // 6
    // Create or empty, read and write; other openers may only read.
    virtual bool CreateDenyWrite();  // 7
    // Create or empty, read and write.
    virtual bool Create();    // 8
    virtual bool OpenRead();  // 9
    virtual bool CanOpen();   // 10
    // Closes first; an empty name counts as success.
    virtual bool Delete();  // 11
    virtual bool Rewind();  // 12
    // Moves the (closed) file to `target`, replacing an existing one only when
    // `overwrite`; on success m_name becomes `target`.
    virtual bool Rename(const CZtString& target, bool overwrite);  // 13
    virtual bool IsEmpty();                                        // 14
    virtual uint32_t GetSize();                                    // 15
    virtual uint64_t GetSize64();                                  // 16
    // Null stands for the system's temporary directory.
    virtual bool CreateTempFile(const CZtString* directory);  // 17
    // Closes, makes a new empty file with a unique name in `directory` (empty:
    // the system's temporary directory), takes its name, stays closed.
    virtual bool CreateTempFile(const CZtString& directory);  // 18
    // True when the file lacks write or read permission, or is missing.
    virtual bool IsReadOnly();   // 19
    virtual bool SetReadOnly();  // 20
    virtual bool SetWritable();  // 21
    virtual bool Reserved1();    // 22
    virtual bool Reserved2();    // 23
    // 0 on success, -1 on failure.
    virtual int Commit();  // 24
    // Last-access and last-write time of the named file.
    virtual bool SetTime(const tabulon::files::DateTime& when);  // 25
    // One of ByteOrderMark.
    virtual int DetectByteOrderMark();  // 26
    // A position negative as a signed number counts back from the end.
    virtual bool Seek(uint32_t position);        // 27
    virtual bool SeekFromEnd(int32_t offset);    // 28
    virtual bool Seek64(uint64_t position);      // 29
    virtual bool SeekFromEnd64(int64_t offset);  // 30
    // Writes the whole of `source` to this (closed) file.
    virtual bool WriteFromMemory(const tabulon::files::MemoryFile& source, uint32_t* crc);  // 31
    // Copies the (closed) source into this (closed) file; the CRC-32 of what
    // was read goes to `crc` when given.
    virtual bool CopyFrom(CZtFile& source, uint32_t* crc);       // 32
    virtual int Read(CZtBuffer& buffer, uint32_t count);         // 33
    virtual int Read(void* memory, uint32_t count);              // 34
    virtual int Write(const CZtBuffer& buffer, uint32_t count);  // 35
    virtual int Write(const void* memory, uint32_t count);       // 36
    // CRC-32 of the whole content (0xFFFFFFFF when it cannot be opened), and
    // the text CRC in the same pass when `textCrc` is given. `work` is an
    // optional reusable buffer.
    virtual uint32_t GetCrc(int unused, CZtBuffer* work, uint32_t* textCrc);  // 37
    virtual uint32_t GetTextCrc(CZtBuffer* work);                             // 38
    virtual int WriteString(const CZtString& text, uint32_t width);           // 39
    // Writes text and pads with spaces up to `width`; returns the count written.
    virtual int WriteString(const char* text, uint32_t width);  // 40
    // The next line with its line-end bytes; its length, 0 at the end.
    virtual int ReadLine(CZtString& line);                    // 41
    virtual int LockRegion(int32_t offset, int32_t count);    // 42
    virtual int UnlockRegion(int32_t offset, int32_t count);  // 43
    virtual int32_t Tell();                                   // 44
    virtual int64_t Tell64();                                 // 45

    // Whether the name (or the open descriptor) is a file and not a device;
    // closes a device it finds open.
    bool CheckRegularFile();

    // Close for a file that was written: a close that reports an error (a
    // write the system had deferred failed) answers false with the reason in
    // m_errorText. The descriptor is released either way; a closed object
    // answers true.
    bool CloseChecked();

    // Writes `count` bytes of the open file `source`, read from `offset` on
    // (its position is neither used nor moved), at this file's position, in
    // the kernel where the system can. Returns the number written: fewer when
    // `source` ends or cannot be read first; -1 when writing failed, with the
    // reason in m_errorText.
    int64_t WriteFromFile(const CZtFile& source, uint64_t offset, uint32_t count);

    // Callers read these directly.
    int32_t m_handle = 0;   // descriptor while open; 0 when closed
    CZtString m_name;       // UTF-8 path
    CZtString m_errorText;  // text of the last failure
    bool m_eof = false;     // the last read met the end of the file

  protected:
    bool IsOpen() const { return m_handle != 0 && m_handle != -1; }
    // m_errorText = the runtime's text for the current error number.
    void SetErrorFromErrno();
    void SetError(const char* text) { m_errorText.Assign(text); }

  private:
    // The common steps of every open: refuse when open, clear m_eof, open the
    // name with the platform flags given, check for a device, leave the
    // reason when nothing ends up open.
    bool OpenDescriptor(uint32_t platformFlags, int share);
};
