/*
 * Carries the reason for a failure from the step that met it to the host. NoteFailure keeps the
 * first one in the converter, while SetLastConversionError stores a text per thread as UTF-16. The
 * pointer handed out refers either to that stored text or to a literal, so running out of memory
 * still leaves something to read.
 */
#include "interop/failure_text.h"

#include <string>

#include "interop/report_converter.h"
#include "platform/error_texts.h"
#include "platform/shown_path.h"

namespace {

// Per thread, as the interface promises: a host that converts on several
// threads reads each call's own text.
thread_local std::u16string t_lastText;
thread_local const char16_t* t_lastShown = u"";

constexpr const char16_t* kOutOfMemory = u"memory ran out";

}  // namespace

void NoteFailure(CZtMatrixReportConverter& converter, const char* text) {
    if (converter.m_failureText.GetLength() == 0) {
        converter.m_failureText.Assign(text);
    }
}

void NoteFailure(CZtMatrixReportConverter& converter, const char* step, const CZtString& path,
                 const CZtString& reason) {
    if (converter.m_failureText.GetLength() != 0) {
        return;
    }
    CZtString text(step);
    text.Append(" ");
    text.Append(platform::ShownPath(path.GetText()).c_str());
    if (reason.GetLength() > 0) {
        text.Append(": ");
        text.Append(reason.GetText());
    }
    converter.m_failureText.Take(text);
}

CZtString SystemReason() {
    // Reads the error number as it stands now, so call it before anything that may change that
    // number.
    return CZtString(platform::ErrorNumberText(platform::ErrorNumber()).c_str());
}

namespace tabulon::interop {

void SetLastConversionError(const CZtString& text) noexcept {
    try {
        t_lastText.assign(text.GetWide());
        t_lastShown = t_lastText.c_str();
    } catch (...) {
        t_lastShown = kOutOfMemory;
    }
}

void SetLastConversionError(const char* text) noexcept {
    try {
        SetLastConversionError(CZtString(text));
    } catch (...) {
        t_lastShown = kOutOfMemory;
    }
}

void ClearLastConversionError() noexcept {
    t_lastText.clear();
    // Clearing the string is not enough: after memory ran out the pointer is on the literal, not
    // on t_lastText.
    t_lastShown = u"";
}

void SetLastConversionErrorOutOfMemory() noexcept {
    t_lastShown = kOutOfMemory;
}

const char16_t* GetLastConversionError() noexcept {
    return t_lastShown;
}

}  // namespace tabulon::interop
