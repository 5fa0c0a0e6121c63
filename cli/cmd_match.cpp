#include "cli/commands.h"

namespace molk::cli {

// Placeholder until the command is built; it refuses to run rather than pretend.
int CmdMatch(const Args&, Io& io) { return UsageError(io, "", "this command is not available yet"); }

}  // namespace molk::cli
