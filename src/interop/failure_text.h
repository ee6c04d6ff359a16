// Why a conversion failed, in words for the host: the step, the path and the
// system's reason ("writing page 12 in /tmp/Ztf1A.TMP/R/R(1-9).html: No space
// left on device"), kept for GetLastConversionError.
//
// Contract: the converter's text is written on the converting thread only.
// The first failure noted wins: what fails after it (the cleanup, a
// consequence) would hide the cause. Memory exhaustion throws std::bad_alloc
// as string storage does.
#pragma once

#include "text/zt_string.h"

class CZtMatrixReportConverter;

// Notes "STEP PATH: REASON" ("STEP PATH" when `reason` is empty) unless a
// failure is noted already. The path is shown as the system writes it.
void NoteFailure(CZtMatrixReportConverter& converter, const char* step, const CZtString& path,
                 const CZtString& reason);
// Notes `text` as it stands, unless a failure is noted already.
void NoteFailure(CZtMatrixReportConverter& converter, const char* text);

// The system's text for the calling thread's current error number.
CZtString SystemReason();

namespace tabulon::interop {

// The text of the calling thread's last ConvertReport (UTF-8 in, kept as
// UTF-16). Where memory runs out on the way, the text says so instead.
void SetLastConversionError(const CZtString& text) noexcept;
void SetLastConversionError(const char* text) noexcept;
// After a success: empty. Needs no memory.
void ClearLastConversionError() noexcept;
// For memory exhaustion, where no text can be built: a fixed one.
void SetLastConversionErrorOutOfMemory() noexcept;
// Never null; valid until the calling thread's next Set call.
const char16_t* GetLastConversionError() noexcept;

}  // namespace tabulon::interop
