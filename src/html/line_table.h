// The line table of an HTML source: one 8-byte entry per line, the file
// offsets of the line's first byte and of the byte just past its terminator.
// Entries tile the file from offset 0 in file order.
//
// Lines are cut by CZtFile::ReadLine's rules (files/line_scan.h), applied from
// each line's start, so the table is the one that calling ReadLine and Tell
// line after line would give; it is read in large blocks instead of 255-byte
// reads.
#pragma once

#include <cstdint>

class CZtFile;
class LList;

namespace tabulon::html {

class FileWindow;

struct LineEntry {
    uint32_t start;  // offset of the line's first byte
    uint32_t end;    // offset just past its last byte, terminator included

    bool operator==(const LineEntry&) const = default;
};
static_assert(sizeof(LineEntry) == 8, "the table's elements are two 32-bit offsets");

// Appends the entries of the whole file to `lines` (an LList of LineEntry).
// Stops where ReadLine would yield an empty line: at the end of the file, at
// a read error, at a NUL byte that starts the last short chunk of a line, or
// where an offset would no longer fit 32 bits.
// Returns the offset before which the walk met no zero byte: the first zero
// byte's offset, or the end of the table when its lines hold none (every byte
// of the table's lines is looked at on the way).
// REQUIRES: `file` is open for reading; the window holds more than one
// chunk (its capacity is above line_scan::kChunkBytes).
uint64_t BuildLineTable(CZtFile& file, FileWindow& window, LList& lines);

}  // namespace tabulon::html
