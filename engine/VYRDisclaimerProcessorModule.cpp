/*
 * Hands out the engine library's one module object, created on first use.
 */
#include "engine/VYRDisclaimerProcessorModule.h"

CVYRDisclaimerProcessorModule& GetProcessorModule()
{
    static CVYRDisclaimerProcessorModule module;
    return module;
}
