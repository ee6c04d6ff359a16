// Compressing one whole archive entry in memory exactly as minizip does it
// while it stores the entry itself, so that a writer can put the result in
// as a raw entry and the archive holds the same bytes.
//
// One deflater per thread; it keeps its zlib stream between entries (reset,
// not set up again: minizip's set-up allocates about 256 KiB per entry).
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace tabulon::packaging {

class EntryDeflater {
  public:
    EntryDeflater() = default;
    virtual ~EntryDeflater();

    EntryDeflater(const EntryDeflater&) = delete;
    EntryDeflater& operator=(const EntryDeflater&) = delete;

    // What a compressed entry needs in its headers.
    struct Result {
        size_t compressedSize = 0;
        uint32_t crc = 0;
        // 1 when deflate took the data for text: minizip then sets the text
        // bit of the internal attributes.
        uint16_t internalAttributes = 0;
        // The compression failed because the output did not fit.
        bool outputFull = false;
    };

    // One entry to compress: the owner fills the four inputs, the deflater
    // `ok` and `result`.
    struct Task {
        const unsigned char* in = nullptr;
        size_t size = 0;
        unsigned char* out = nullptr;
        size_t outCapacity = 0;
        bool ok = false;
        Result result;
    };

    // The most output DeflateEntry can make from `size` bytes.
    static size_t OutputBound(size_t size);

    // Compresses `in` (`size` bytes) into `out` (`outCapacity` bytes, at
    // least OutputBound(size)) with minizip's settings for a deflated entry
    // at the default level: raw deflate, window bits -15, memory level 8, the
    // input offered 16 KiB at a time as the archive writer reads it. False
    // when zlib cannot be set up (no memory) or the output does not fit.
    // Calls nothing but zlib; safe on any thread, one call at a time.
    bool DeflateEntry(const unsigned char* in, size_t size, unsigned char* out, size_t outCapacity,
                      Result* result);
    // DeflateEntry on the task's buffers, into the task.
    void Run(Task* task);

  private:
    z_stream m_stream{};
    bool m_ready = false;
};

}  // namespace tabulon::packaging
