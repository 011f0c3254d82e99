// The engine library's one export. Compiled into VYRDisclaimerProcessor.so only.

#include "engine/SMTPSinkProcessor.h"
#include "include/ISMTPSinkProcessor.h"

#include <new>

extern "C" __attribute__((visibility("default"))) HRESULT GetProcessor(ISMTPSinkProcessor** processor)
{
    CSMTPSinkProcessor* created = CSMTPSinkProcessor::Create();
    if (processor != nullptr)
    {
        *processor = created;
        if (created != nullptr)
            created->AddRef();
    }
    else if (created != nullptr)
    {
        // Nobody takes the object: give it its one reference and let it go again.
        created->AddRef();
        created->Release();
    }
    return S_OK;
}
