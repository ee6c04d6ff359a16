// The block scanner against the tag iterator over the line table: the tags a
// matrix report is cut by (tr, table, tbody, the first td after each tr, with
// the verdicts on one attribute of each), as each finds them from a place,
// written as strings so that a difference shows where it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "html/block_scanner.h"
#include "html/html_source.h"
#include "html/report_reader.h"
#include "html/segmented_scan.h"
#include "html/tag_iterator.h"
#include "text/zt_string.h"

namespace tabulon_test {

inline int32_t JudgeAsNumber(const CZtString* value) {
    if (value == nullptr) {
        return -1;
    }
    // The value's text and its length, folded into one number.
    uint32_t hash = value->GetLength();
    for (const char* p = value->GetText(); *p != '\0'; ++p) {
        hash = hash * 31 + static_cast<unsigned char>(*p);
    }
    return static_cast<int32_t>(hash & 0x7FFFFFFF);
}

inline const tabulon::html::ScanQuery& ComparisonQuery() {
    static const tabulon::html::ScanQuery query{"rowspan", JudgeAsNumber, "id", JudgeAsNumber};
    return query;
}

inline std::string DescribeTag(int name, int kind, uint64_t start, uint64_t end, uint64_t lineStart,
                               int32_t verdict) {
    static const char* const kNames[] = {"tr", "td", "table", "tbody"};
    return std::string(kNames[name]) + ":" + std::to_string(kind) + "@" + std::to_string(start) +
           "-" + std::to_string(end) + " line " + std::to_string(lineStart) + " v" +
           std::to_string(verdict);
}

// The iterator's tags from where SetPosition(`offset`) puts it.
inline std::vector<std::string> ReferenceScanTags(const std::string& path, unsigned offset) {
    CZtFileHtmlSource source{CZtString(path.c_str())};
    CZtHtmlTagIterator it(&source, false);
    it.SetPosition(offset);
    const CZtString names[] = {CZtString("tr"), CZtString("td"), CZtString("table"),
                               CZtString("tbody")};
    const CZtString rowspan("rowspan");
    const CZtString id("id");
    std::vector<std::string> tags;
    bool afterRow = true;
    while (it.NextTag()) {
        int which = -1;
        for (int i = 0; i < 4 && which < 0; ++i) {
            which = it.m_tagName.CompareNoCase(names[i]) == 0 ? i : -1;
        }
        if (which < 0) {
            continue;
        }
        int32_t verdict = 0;
        if (which == 0) {
            afterRow = true;
        } else if (which == 1) {
            if (!afterRow) {
                continue;
            }
            afterRow = false;
            verdict = JudgeAsNumber(it.NextAttributeNamed(rowspan) ? &it.m_attrValue : nullptr);
        } else if (which == 2) {
            verdict = JudgeAsNumber(it.NextAttributeNamed(id) ? &it.m_attrValue : nullptr);
        }
        unsigned lineStart = 0;
        source.OffsetOfPosition(it.m_line, 0, lineStart);
        tags.push_back(DescribeTag(which, it.m_tagKind, static_cast<unsigned>(it.TagStartOffset()),
                                   static_cast<unsigned>(it.TagEndOffset()), lineStart, verdict));
    }
    if (source.HasLineTooLong()) {
        tags.push_back("long line");
    }
    return tags;
}

// The tags of `source` written out, to its end; `places` (when given)
// receives the place after each tag, to start other scans from.
inline std::vector<std::string> DescribeScan(tabulon::html::TagSource& source,
                                             std::vector<tabulon::html::ScanPlace>* places) {
    std::vector<std::string> tags;
    bool longLine = false;
    for (;;) {
        const tabulon::html::ScanTag& tag = source.Next();
        if (tag.type == tabulon::html::ScanTag::kEnd) {
            break;
        }
        if (tag.type == tabulon::html::ScanTag::kLongLine) {
            longLine = true;
            continue;
        }
        tags.push_back(DescribeTag(static_cast<int>(tag.name), tag.kind, tag.start, tag.end,
                                   tag.lineStart, tag.verdict));
        if (places != nullptr) {
            places->push_back(tabulon::html::ScanPlace::After(tag));
        }
    }
    if (longLine) {
        tags.push_back("long line");
    }
    return tags;
}

// The block scanner's tags from `place`.
inline std::vector<std::string> BlockScanTags(
    const std::string& path, const tabulon::html::ScanPlace& place, uint32_t windowBytes,
    std::vector<tabulon::html::ScanPlace>* places = nullptr) {
    tabulon::html::ReportReader reader{CZtString(path.c_str())};
    tabulon::html::BlockScanner scanner(reader, ComparisonQuery(), place, windowBytes);
    return DescribeScan(scanner, places);
}

// The tags of a segmented scan from `place`, over stretches of
// `stretchBytes` with `workers` threads, skimming or not.
inline std::vector<std::string> SegmentedScanTags(const std::string& path,
                                                  const tabulon::html::ScanPlace& place, bool skim,
                                                  unsigned workers, uint32_t stretchBytes) {
    tabulon::html::ReportReader reader{CZtString(path.c_str())};
    tabulon::html::SegmentedScan scan(reader, ComparisonQuery(), place, skim, workers,
                                      stretchBytes);
    return DescribeScan(scan, nullptr);
}

// Only the table body tags of a list of described tags.
inline std::vector<std::string> TableBodyTags(const std::vector<std::string>& tags) {
    std::vector<std::string> bodies;
    for (const std::string& tag : tags) {
        if (tag.rfind("tbody:", 0) == 0 || tag == "long line") {
            bodies.push_back(tag);
        }
    }
    return bodies;
}

}  // namespace tabulon_test
