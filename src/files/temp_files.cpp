#include "files/temp_files.h"

#include <cstdio>
#include <string>

#include "files/zt_file.h"
#include "platform/error_texts.h"
#include "platform/temp_names.h"

bool MakeTempFileName(CZtString& name, const CZtString& directory) {
    std::u16string where;
    if (directory.GetLength() > 0) {
        CZtString trimmed(directory);
        trimmed.TrimRight("/");  // a trailing backslash stays
        where = trimmed.GetWide();
    } else if (!platform::GetTempDirectory(&where) || where.empty()) {
        where = u".";
    }
    std::u16string path;
    const bool made = platform::MakeTempFile(where.c_str(), u"Ztf", &path);
    name.AssignWide(made ? path.c_str() : u"", made ? static_cast<unsigned>(path.size()) : 0);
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
    if (platform::ErrorNumber() != 0) {
        SetErrorFromErrno();
    } else if (const uint32_t code = platform::LastSystemError(); code != 0) {
        std::u16string message;
        if (platform::SystemErrorMessage(code, &message)) {
            m_errorText.AssignWide(message.c_str(), static_cast<unsigned>(message.size()));
        } else {
            char text[48];
            std::snprintf(text, sizeof text, "CreateTempFile() error code: %lu",
                          static_cast<unsigned long>(code));
            m_errorText.Assign(text);
        }
    }
    return false;
}
