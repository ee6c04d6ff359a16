/*
 * Hands out a source's tags in order and can look past a row for the next td without consuming
 * anything. Tags read during a look-ahead wait in a queue that Take empties before it reads the
 * source again, which keeps the order. The answer is remembered to spare later rows the same
 * search.
 */
#include "interop/scanned_tags.h"

#include <memory>

using tabulon::html::BlockScanner;
using tabulon::html::ScanName;
using tabulon::html::ScanPlace;
using tabulon::html::ScanTag;

namespace {

// A second scanner's window: it reads ahead once, for a first cell.
constexpr uint32_t kProbeWindow = 256 * 1024;

}  // namespace

namespace tabulon::interop {

ScannedTags::ScannedTags(const tabulon::html::ReportReader& reader,
                         const tabulon::html::ScanQuery& query,
                         std::unique_ptr<tabulon::html::TagSource> source)
    : m_reader(reader), m_query(query), m_source(std::move(source)) {}

const ScanTag& ScannedTags::Take() {
    if (m_ahead.empty()) {
        return m_source->Next();
    }
    // Copied out first, because pop_front destroys the queued tag and the caller gets a reference.
    m_taken = m_ahead.front();
    m_ahead.pop_front();
    return m_taken;
}

ScannedTags::Cell ScannedTags::FirstCellAfter(const ScanTag& row, int32_t& verdict) {
    // With a cell found at offset 900, rows at 100 and 500 get the remembered answer and a row at
    // 950 searches again; kNone and kLongLine hold for every later row.
    if (m_known && (m_cell != Cell::kFound || row.start < m_cellStart)) {
        verdict = m_verdict;
        return m_cell;
    }
    const auto settle = [&](Cell cell, const ScanTag& tag) {
        m_known = true;
        m_cell = cell;
        m_cellStart = tag.start;
        m_verdict = cell == Cell::kFound ? tag.verdict : 0;
        verdict = m_verdict;
        return cell;
    };
    const auto judge = [&](const ScanTag& tag, Cell& cell) {
        if (tag.type == ScanTag::kEnd) {
            cell = Cell::kNone;
        } else if (tag.type == ScanTag::kLongLine) {
            cell = Cell::kLongLine;
        } else if (tag.name == ScanName::kTd) {
            cell = Cell::kFound;
        } else {
            return false;
        }
        return true;
    };
    Cell cell = Cell::kNone;
    for (const ScanTag& tag : m_ahead) {
        if (judge(tag, cell)) {
            return settle(cell, tag);
        }
    }
    while (m_ahead.size() < kLookAhead) {
        m_ahead.push_back(m_source->Next());
        if (judge(m_ahead.back(), cell)) {
            return settle(cell, m_ahead.back());
        }
    }
    // Far ahead: a scanner of its own goes on from the last tag looked at,
    // so that the tags in between need not be held.
    BlockScanner probe(m_reader, m_query, ScanPlace::After(m_ahead.back()), kProbeWindow);
    // The kEnd mark also ends this loop, as kNone. m_source has not moved, so Take still delivers
    // the tags passed here.
    for (;;) {
        const ScanTag& tag = probe.Next();
        if (judge(tag, cell)) {
            return settle(cell, tag);
        }
    }
}

}  // namespace tabulon::interop
