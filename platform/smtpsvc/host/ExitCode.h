#pragma once
// The exit codes of vyr-smtpsvc, those of sysexits.h: a mail server that runs the service as a
// pipe filter keeps a message and tries again on EX_TEMPFAIL, and returns it to its sender on
// the others.

#include <sysexits.h>

namespace ExitCode
{
constexpr int kOk = EX_OK;
// Bad arguments.
constexpr int kUsage = EX_USAGE;
// The input is not a message (no envelope where one is needed).
constexpr int kDataError = EX_DATAERR;
// The input file cannot be read.
constexpr int kNoInput = EX_NOINPUT;
// Everything that may pass when tried again: the service not installed, a registry that cannot
// be read, an output that cannot be written, no memory, messages left for a later run.
constexpr int kTemporaryFailure = EX_TEMPFAIL;
} // namespace ExitCode
