// A CZtString whose storage grows by a fixed increment on top of every request,
// for builders that append piece by piece (path joining uses 512).
//
// All growth of CZtString goes through Reserve, so appends, assignments and the
// converting assignments all pick up the increment. The increment is added to
// the request, not to the current size: asking for n bytes when fewer are held
// gives exactly n + growBy bytes. Hand the result to a plain string with Take.
// Memory exhaustion throws std::bad_alloc. Not thread-safe.
#pragma once

#include <cstdint>

#include "text/zt_string.h"

class CZtGrowString : public CZtString {
  public:
    // Empty and without storage, like a default CZtString.
    explicit CZtGrowString(unsigned growBy) : m_growBy(growBy) {}
    ~CZtGrowString() override = default;

    CZtGrowString(const CZtGrowString&) = delete;
    CZtGrowString& operator=(const CZtGrowString&) = delete;
    // Assigning text keeps the increment.
    using CZtString::operator=;

    // Slot 4: nothing when m_size >= n; otherwise grows to n + m_growBy.
    bool Reserve(unsigned n, bool keep) override;

    unsigned GetGrowBy() const { return m_growBy; }

  private:
    uint32_t m_growBy;
};
