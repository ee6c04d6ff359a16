// CZtFile: content sums (CRC-32 and the text CRC) and the byte-order mark.
#include "files/crc32.h"
#include "files/zt_file.h"
#include "platform/descriptors.h"

namespace {

// Bytes asked for per read: a file of 70,000 bytes comes as 32,768, 32,768 and 4,464, then a read
// of 0 ends GetCrc's loop.
constexpr uint32_t kSumChunk = 0x8000;
constexpr uint32_t kCannotOpen = 0xFFFFFFFF;

// Opens a closed file for a whole-content query and puts things back after
// it: closes what it opened, or restores the position (and clears m_eof) of a
// file that was open with m_eof clear.
class ContentVisit {
  public:
    explicit ContentVisit(CZtFile& file) : m_file(file) {
        // IsOpen is protected, so its test is spelled out here.
        if (file.m_handle == 0 || file.m_handle == -1) {
            m_openedHere = true;
            m_ready = file.OpenRead();
        } else {
            m_ready = true;
            m_restore = !file.m_eof;
            if (m_restore) {
                m_position = file.Tell64();
            }
        }
    }
    // Closing happens on every way out, while the position returns only through PutBack, which
    // callers skip when the rewind failed.
    ~ContentVisit() {
        if (m_openedHere) {
            m_file.Close();
        }
    }
    bool Ready() const { return m_ready; }
    void PutBack() {
        if (m_restore) {
            platform::Seek64(m_file.m_handle, m_position, platform::kSeekStart);
            // A pass that met the end has set m_eof, which would not fit the restored position.
            m_file.m_eof = false;
        }
    }

  private:
    CZtFile& m_file;
    bool m_openedHere = false;
    bool m_ready = false;
    bool m_restore = false;
    int64_t m_position = 0;
};

bool SeekToStart(CZtFile& file) {
    return platform::Seek64(file.m_handle, 0, platform::kSeekStart) != -1;
}

}  // namespace

uint32_t CZtFile::GetCrc(int /*unused*/, CZtBuffer* work, uint32_t* textCrc) {
    CZtBuffer local;
    CZtBuffer& buffer = work != nullptr ? *work : local;
    ContentVisit visit(*this);
    if (!visit.Ready()) {
        // The caller's textCrc is not written on this path.
        return kCannotOpen;
    }
    uint32_t crc = 0;
    tabulon::files::TextCrc32 text;
    if (SeekToStart(*this)) {
        for (;;) {
            const int got = Read(buffer, kSumChunk);
            if (got <= 0) {
                break;
            }
            // The sum so far is the start value for the next block, so the block size does not
            // affect the result.
            crc = tabulon::files::Crc32Update(crc, buffer.GetData(), static_cast<size_t>(got));
            if (textCrc != nullptr) {
                text.Feed(buffer.GetData(), static_cast<size_t>(got));
            }
        }
        visit.PutBack();
        // Also covers a file that had m_eof set before the call, where PutBack does nothing.
        m_eof = false;
    }
    if (textCrc != nullptr) {
        *textCrc = text.Value();
    }
    return crc;
}

uint32_t CZtFile::GetTextCrc(CZtBuffer* work) {
    CZtBuffer local;
    CZtBuffer& buffer = work != nullptr ? *work : local;
    ContentVisit visit(*this);
    if (!visit.Ready()) {
        return kCannotOpen;
    }
    tabulon::files::TextCrc32 text;
    if (SeekToStart(*this)) {
        // Reading ends early once the text sum reports Stopped; GetCrc reads on, since its CRC-32
        // needs the whole content.
        while (!text.Stopped()) {
            const int got = Read(buffer, kSumChunk);
            if (got <= 0) {
                break;
            }
            text.Feed(buffer.GetData(), static_cast<size_t>(got));
        }
        visit.PutBack();
        m_eof = false;
    }
    return text.Value();
}

int CZtFile::DetectByteOrderMark() {
    ContentVisit visit(*this);
    if (!visit.Ready() || !SeekToStart(*this)) {
        return BomNone;  // no position is put back after a failed rewind
    }
    unsigned char b[4] = {0, 0, 0, 0};
    // Bytes the file does not supply stay 0: a file of just EF BB BF still matches the UTF-8 mark,
    // and an empty one matches none.
    Read(b, sizeof b);
    int mark = BomNone;
    // The four-byte marks are tested before the two-byte ones because FF FE 00 00 starts with FF
    // FE. Content FF FE 41 00 fails there on 0x41 and ends as BomUtf16Le.
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        mark = BomUtf8;
    } else if (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) {
        mark = BomUtf32Le;
    } else if (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
        mark = BomUtf32Be;
    } else if (b[0] == 0xFF && b[1] == 0xFE) {
        mark = BomUtf16Le;
    } else if (b[0] == 0xFE && b[1] == 0xFF) {
        mark = BomUtf16Be;
    }
    visit.PutBack();
    return mark;
}
