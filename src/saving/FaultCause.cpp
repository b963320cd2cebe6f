/*
 * Turns the kind of a failed file operation into the Swedish words that go inside a longer
 * message. Each kind but Other returns its own fixed text from one switch, and Other drops through
 * to a text built from the platform's error number. The function keeps no state, and the messages
 * in FileSet.cpp put its words after a colon or between brackets.
 */
#include "saving/FaultCause.h"

namespace quorbel {

// The words start in lower case and carry no closing full stop, because callers place them
// mid-sentence: writeFault adds "." after them, and unfinishedSaveMessage sets them in brackets
// for a lost file. A full stop added here would show up doubled.
std::string causeText(const FaultCause& cause) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new kind that has no text yet. Until it gets one, such a kind is shown by its number.
    switch (cause.Kind) {
    case FaultCauseKind::NoAccess:
        return "åtkomst nekad";
    case FaultCauseKind::DiskFull:
        return "disken är full";
    case FaultCauseKind::ReadOnlyDrive:
        return "skrivskyddad enhet";
    case FaultCauseKind::NotFound:
        return "mappen finns inte";
    case FaultCauseKind::FileMissing:
        return "filen finns inte";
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
    case FaultCauseKind::InUse:
        return "filen används av ett annat program";
    case FaultCauseKind::DriveNotReady:
        return "enheten är inte redo eller inte ansluten";
    case FaultCauseKind::NetworkFailed:
        return "nätverksenheten eller anslutningen till den svarar inte";
    case FaultCauseKind::AlreadyExists:
        return "det finns redan en fil med det namnet";
    case FaultCauseKind::InvalidName:
        return "namnet är ogiltigt";
    case FaultCauseKind::Unsupported:
        return "enheten kan inte utföra åtgärden";
    case FaultCauseKind::BlockedByScanner:
        return "virusskyddet stoppade filen";
    case FaultCauseKind::DeletePending:
        return "filen håller på att tas bort";
    case FaultCauseKind::CloudUnavailable:
        return "molnlagringen som har filen (till exempel OneDrive) är inte igång";
    case FaultCauseKind::EncryptionFailed:
        return "filen kunde inte krypteras";
    case FaultCauseKind::AppendOnly:
        return "filen eller mappen får bara utökas, inte ersättas";
    case FaultCauseKind::Immutable:
        return "filen eller mappen är låst mot ändringar";
    case FaultCauseKind::OthersSharedFile:
        return "filen tillhör en annan användare i en delad mapp";
    case FaultCauseKind::LinkNotFollowed:
        return "filen är en länk som en annan användare äger i en delad mapp, och den följs inte";
    case FaultCauseKind::AccessListNotKept:
        return "filens åtkomstlista (ACL) kunde inte föras över";
    case FaultCauseKind::ForeignRecord:
        return "en annan användares ofullbordade sparning ligger i mappen";
    case FaultCauseKind::Moved:
        return "namnet leder nu till en annan plats än när filen sparades";
    case FaultCauseKind::IsLink:
        return "det är en symbolisk länk";
    // The text begins with "den", so it needs a message that has already named the record.
    // unfinishedSaveMessage answers this kind before it would ask for these words.
    case FaultCauseKind::UnprovedRecord:
        return "den är ofullständig, och mappen kan inte låsas för att se om ett annat "
               "Quorbel-fönster fortfarande skriver den";
    // Leaves the switch for the numbered text: Other with Number 5 gives "okänt fel (felnummer
    // 5)".
    case FaultCauseKind::Other:
        break;
    }
    // std::to_string of an int is plain digits under every locale.
    return "okänt fel (felnummer " + std::to_string(cause.Number) + ")";
}

} // namespace quorbel
