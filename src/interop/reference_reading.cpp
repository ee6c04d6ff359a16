// The reference reading: the tag iterator over the file source's line table.
#include "html/html_source.h"
#include "html/tag_iterator.h"
#include "interop/first_cell_probe.h"
#include "interop/report_reading.h"
#include "interop/report_scanner.h"

using tabulon::html::ReportBytes;
using tabulon::interop::FirstCellProbe;
using tabulon::interop::ReportReading;

namespace {

class ReferenceReading : public ReportReading {
  public:
    explicit ReferenceReading(const CZtString& path)
        : m_source(path), m_iterator(&m_source, false), m_cells("rowspan") {}

    bool Capture(CZtString& header, CZtString& footer, const char** missing) override {
        return CaptureHeader(m_source, m_iterator, header, missing) &&
               CaptureFooter(m_source, m_iterator, footer, missing);
    }

    int NextPage(int maxRows, int budget, unsigned& from, unsigned& to) override {
        // One look-ahead for the groups' first cells serves every page, so
        // rows whose first cell lies far ahead are searched past once.
        return ReadPageRowRange(m_source, m_iterator, maxRows, budget, m_cells, from, to);
    }

    ReportBytes& Bytes() override { return m_source; }
    const CZtFile& File() const override { return m_source.GetFile(); }
    bool HasLineTooLong() const override { return m_source.HasLineTooLong(); }
    uint64_t BytesRead() const override { return m_source.BytesRead(); }

  private:
    CZtFileHtmlSource m_source;
    CZtHtmlTagIterator m_iterator;
    FirstCellProbe m_cells;
};

}  // namespace

std::unique_ptr<ReportReading> OpenReferenceReading(const CZtString& path) {
    return std::make_unique<ReferenceReading>(path);
}
