#include "platform/security.h"

namespace platform {

// POSIX has no owner/group/access-list copy of the kind a replace carries on
// Windows: the service is reported absent, so a replaced file's settings are
// not carried over (the moved file keeps its own owner and mode).
SecurityService* FindSecurityService() {
    return nullptr;
}

}  // namespace platform
