#pragma once
// A realistic rule list for the benchmarks: every rule with a few units and senders, none of
// them the benchmarks' sender, so that the engine considers every rule.

#include "common/Jobs.h"

#include <string>

CJobs ExampleRules(int count);
// False when the file cannot be written.
bool WriteExampleRules(const std::string& path, int count);
