// Most users make one run per start. Without a warm-up that run meets memory and code that
// nothing has touched yet, and takes about twice as long as the next; this does that
// touching while the window waits for its first click.
#pragma once

#include "model/WindowTables.h"

namespace quorbel {

// A run of the largest size and its three files, made in memory only and thrown away, the
// pages of the row tables a run fills faulted in, and what the save learns once per process.
// Writes no file and changes no byte of tables; where memory runs short it stops quietly,
// since nothing depends on it.
void warmUpRun(WindowTables& tables);

} // namespace quorbel
