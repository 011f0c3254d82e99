#pragma once
// The folder of the sink library, where its log, its registration report and the engine
// library lie: the module's file name (at most 1023 characters) cut after its last backslash, or
// after its last slash when it has none; empty when it has neither.

#include <string>

std::string GetSinkLibraryFolder();
