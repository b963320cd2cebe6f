#include "files/FaultCause.h"

#include <cerrno>
#include <clocale>
#include <cstring>

namespace quorbel {

std::string faultCause(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "åtkomst nekad";
    case ENOSPC:
    case EDQUOT:
        return "disken är full";
    case EROFS:
        return "skrivskyddad enhet";
    case ENOENT:
    case ENOTDIR:
        return "mappen finns inte";
    case EISDIR:
        return "det finns en mapp med det namnet";
    default:
        break;
    }
    // The window sets the locale from the environment, and a locale's messages may come in
    // an encoding other than UTF-8; the C locale's text is always plain ASCII.
    static const locale_t plain = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (plain == locale_t{})
        return "fel " + std::to_string(error);
    return strerror_l(error, plain);
}

} // namespace quorbel
