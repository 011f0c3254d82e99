#pragma once
// The exceptions of the configuration interface: the text and error-code kinds of the common
// family, reported to the administrator in a message box by the handler that catches them.

#include "common/VYRException.h"
#include "platform/win32/MessageBox.h"

class CVYRMFCException : public CVYRException
{
public:
    using CVYRException::CVYRException;

    // Shows the text (at most 4095 characters) in a box of the style, captioned with the
    // application name; returns the answer. fallbackId names the string shown when the
    // exception has no text to give.
    virtual int ReportError(UINT style = MB_OK, UINT fallbackId = 0) const;
};

using CVYRMFCTextException = CTextExceptionT<CVYRMFCException>;
using CVYRMFCOLEException = COLEExceptionT<CVYRMFCException>;
