// The collection form of the command line: every archive under the folders
// (and every archive of the part files) given, each one's job run by a pool
// of workers, one line per archive as it finishes and a summary of them
// all as CSV (its columns: core.h).
#ifndef TREVOK_CLI_COLLECTION_COLLECTION_H
#define TREVOK_CLI_COLLECTION_COLLECTION_H

#include <span>

namespace trevok::cli::collection {

// Runs the collection form; args are the program's arguments after its
// name, "--all" among them.  Returns the exit status: 0 when every archive
// found was converted or unchanged and every output written, 1 when any
// failed, a folder could not be read, the summary could not be written or
// no archive was found, 2 for a usage error, 128 + the signal after SIGINT
// or SIGTERM, and 141 where standard output was a pipe closed at its other
// end (as SIGPIPE).
int run(std::span<char* const> args);

} // namespace trevok::cli::collection

#endif
