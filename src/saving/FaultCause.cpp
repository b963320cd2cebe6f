#include "saving/FaultCause.h"

namespace quorbel {

std::string causeText(const FaultCause& cause) {
    switch (cause.Kind) {
    case FaultCauseKind::NoAccess:
        return "åtkomst nekad";
    case FaultCauseKind::DiskFull:
        return "disken är full";
    case FaultCauseKind::ReadOnlyDrive:
        return "skrivskyddad enhet";
    case FaultCauseKind::NotFound:
        return "mappen finns inte";
    case FaultCauseKind::FolderInTheWay:
        return "det finns en mapp med det namnet";
    case FaultCauseKind::WriteProtected:
        return "filen är skrivskyddad";
    case FaultCauseKind::NotARegularFile:
        return "det är ingen vanlig fil";
    case FaultCauseKind::FolderBusy:
        return "ett annat Quorbel-fönster skriver i samma mapp just nu; försök igen om en stund";
    case FaultCauseKind::InputOutput:
        return "läs- eller skrivfel på enheten";
    case FaultCauseKind::NameTooLong:
        return "namnet är för långt";
    case FaultCauseKind::TooManyLinks:
        return "för många symboliska länkar i rad";
    case FaultCauseKind::TooManyOpenFiles:
        return "för många öppna filer";
    case FaultCauseKind::FileTooLarge:
        return "filen blir för stor";
    case FaultCauseKind::Busy:
        return "filen eller enheten används";
    case FaultCauseKind::OutOfMemory:
        return "minnet räcker inte";
    case FaultCauseKind::Other:
        break;
    }
    // std::to_string of an int is plain digits under every locale.
    return "okänt fel (felnummer " + std::to_string(cause.Number) + ")";
}

} // namespace quorbel
