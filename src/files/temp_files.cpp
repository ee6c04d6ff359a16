#include "files/temp_files.h"

#include <cstdio>
#include <string>

#include "files/zt_file.h"
#include "platform/error_texts.h"
#include "platform/path_ops.h"
#include "platform/temp_names.h"

bool MakeTempFileName(CZtString& name, const CZtString& directory) {
    std::u16string where;
    if (directory.GetLength() > 0) {
        CZtString trimmed(directory);
        trimmed.TrimRight("/");  // a trailing backslash stays
        where = trimmed.GetWide();
    } else if (!platform::GetTempDirectory(&where) || where.empty()) {
        // No temporary directory: nothing is made, rather than anything in
        // the working directory, which may be anyone's.
        name.Clear();
        return false;
    }
    std::u16string path;
    const bool made = platform::MakeTempFile(where.c_str(), u"Ztf", &path);
    try {
        name.AssignWide(made ? path.c_str() : u"", made ? static_cast<unsigned>(path.size()) : 0);
    } catch (...) {
        // Out of memory for the name: the file it names is not left behind.
        if (made) {
            platform::UnlinkFile(path.c_str());
        }
        throw;
    }
    return made;
}

bool CZtFile::CreateTempFile(const CZtString* directory) {
    return CreateTempFile(directory != nullptr ? *directory : CZtString());
}

bool CZtFile::CreateTempFile(const CZtString& directory) {
    Close();
    const CZtString where(directory);  // `directory` may be m_name itself
    if (MakeTempFileName(m_name, where)) {
        return true;
    }
    SetTempFileFailureText(m_errorText, platform::ErrorNumber(), platform::LastSystemError());
    return false;
}

void SetTempFileFailureText(CZtString& text, int errorNumber, uint32_t systemError) {
    if (errorNumber != 0) {
        text.Assign(platform::ErrorNumberText(errorNumber).c_str());
        return;
    }
    if (systemError == 0) {
        return;
    }
    std::u16string message;
    if (platform::SystemErrorMessage(systemError, &message)) {
        text.AssignWide(message.c_str(), static_cast<unsigned>(message.size()));
    } else {
        char code[48];
        std::snprintf(code, sizeof code, "CreateTempFile() error code: %lu",
                      static_cast<unsigned long>(systemError));
        text.Assign(code);
    }
}
