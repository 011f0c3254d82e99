#pragma once
// The service's own errors in the agent's log, beside the sink's lines: a fault of the service's
// state (a damaged registry or event-binding database) keeps every message from the sinks, which
// then cannot say so themselves. Each line is appended whole under the log's shared lock, as the
// sink's own lines are, in the sink's line format. A log that is not there (no sink has written
// one yet) gets nothing: the caller says it on standard error as well.

#include <string>

class CServiceLog
{
public:
    // The log file of the product folder; until it is set, nothing is written.
    static void SetPath(std::string path);
    static void Error(const std::string& text);
};
