// The cause of a failed file operation, in the words the user is shown.
#pragma once

#include <string>

namespace quorbel {

// Swedish for the causes a user can meet and mend (no access, a full disk, a read-only
// drive, a missing folder, a folder where the file should be); the system's own English text
// for the rest, the same whatever locale the program runs under.
std::string faultCause(int error);

} // namespace quorbel
