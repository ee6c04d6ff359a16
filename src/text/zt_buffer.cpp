/*
 * Keeps one heap block whose size and pointer change together. Growing and shrinking both end in
 * Resize, the one place that allocates, while Free returns the members to the empty state.
 */
#include "text/zt_buffer.h"

#include <cstring>
#include <new>

#include "containers/heap.h"

CZtBuffer::~CZtBuffer() {
    tabulon::heap::Release(m_data);
}

void CZtBuffer::Clear() {
    if (m_data != nullptr) {
        std::memset(m_data, 0, m_size);
    }
}

void CZtBuffer::Free() {
    tabulon::heap::Release(m_data);
    m_data = nullptr;
    m_size = 0;
}

unsigned CZtBuffer::GetLength() const {
    return m_size;
}

bool CZtBuffer::Reserve(unsigned n, bool keep) {
    // Holds for n = 0 without storage too, so a true answer alone does not prove that m_data is
    // non-null.
    if (m_size >= n) {
        return true;
    }
    return keep ? Resize(n) : SetSize(n);
}

bool CZtBuffer::Resize(unsigned n) {
    if (n == m_size) {
        return m_data != nullptr;
    }
    if (n == 0) {
        Free();
        return false;
    }
    void* block = tabulon::heap::Reallocate(m_data, n);
    if (block == nullptr) {
        throw std::bad_alloc();  // the old block is still ours and untouched
    }
    m_data = static_cast<char*>(block);
    m_size = n;
    return true;
}

bool CZtBuffer::SetSize(unsigned n) {
    if (n != m_size) {
        Resize(n);
    }
    return m_data != nullptr;
}
