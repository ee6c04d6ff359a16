#include "packaging/entry_deflater.h"

namespace tabulon::packaging {

namespace {

// The archive writer reads files in pieces of this size and minizip deflates
// each as it arrives; the same pieces are offered here.
constexpr size_t kPieceBytes = 16'384;
constexpr int kWindowBits = -MAX_WBITS;
constexpr int kMemoryLevel = 8;

}  // namespace

EntryDeflater::~EntryDeflater() {
    if (m_ready) {
        deflateEnd(&m_stream);
    }
}

size_t EntryDeflater::OutputBound(size_t size) {
    // deflateBound's figure for these settings, plus room for the final
    // empty block; computed without a stream so callers can size buffers.
    return size + (size >> 12) + (size >> 14) + (size >> 25) + 13 + 64;
}

bool EntryDeflater::DeflateEntry(const unsigned char* in, size_t size, unsigned char* out,
                                 size_t outCapacity, Result* result) {
    if (!m_ready) {
        m_stream = z_stream{};
        if (deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits, kMemoryLevel,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            return false;
        }
        m_ready = true;
    } else if (deflateReset(&m_stream) != Z_OK) {
        return false;
    }
    result->outputFull = false;
    uLong crc = crc32(0, nullptr, 0);
    // deflateReset leaves the input where the last entry stopped: an entry
    // that ran out of room left some behind, and an empty one would
    // compress those bytes of a buffer that may be gone.
    m_stream.next_in = const_cast<Bytef*>(in);
    m_stream.avail_in = 0;
    m_stream.next_out = out;
    m_stream.avail_out = static_cast<uInt>(outCapacity);
    size_t done = 0;
    while (done < size) {
        const size_t piece = size - done < kPieceBytes ? size - done : kPieceBytes;
        // zlib's interface takes a non-const pointer; it does not write there.
        m_stream.next_in = const_cast<Bytef*>(in + done);
        m_stream.avail_in = static_cast<uInt>(piece);
        crc = crc32(crc, in + done, static_cast<uInt>(piece));
        while (m_stream.avail_in > 0) {
            if (m_stream.avail_out == 0) {
                result->outputFull = true;
                return false;
            }
            if (deflate(&m_stream, Z_NO_FLUSH) != Z_OK) {
                return false;
            }
        }
        done += piece;
    }
    int status = Z_OK;
    while (status == Z_OK) {
        status = deflate(&m_stream, Z_FINISH);
        if (status == Z_OK && m_stream.avail_out == 0) {
            result->outputFull = true;
            return false;
        }
    }
    if (status != Z_STREAM_END) {
        return false;
    }
    result->compressedSize = outCapacity - m_stream.avail_out;
    result->crc = static_cast<uint32_t>(crc);
    result->internalAttributes = m_stream.data_type == Z_TEXT ? 1 : 0;
    return true;
}

void EntryDeflater::Run(Task* task) {
    task->ok = DeflateEntry(task->in, task->size, task->out, task->outCapacity, &task->result);
}

}  // namespace tabulon::packaging
