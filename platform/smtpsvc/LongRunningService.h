#pragma once
// How the SMTP service tells the sinks it loads that it is a long-running service (`serve`,
// `pickup --watch`) and not a short run for one message or one batch (`submit`, a one-shot
// `pickup`): the environment variable VYR_SMTPSVC_LONG_RUNNING=1, set by the service before it
// loads any sink. A sink's log starts afresh only when a long-running service starts; short runs
// append to it, so that many of them, and one long-running service beside them, share one log.

class CLongRunningService
{
public:
    static constexpr const char* kVariable = "VYR_SMTPSVC_LONG_RUNNING";

    // Called by the service before it loads a sink, while it has no other threads.
    static void Declare();
    static bool IsDeclared();
};
