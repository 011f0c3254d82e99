#include "platform/smtpsvc/host/SevenBitConversion.h"

#include "platform/cdo/Cdo.h"
#include "platform/cdo/MimeSevenBitForm.h"
#include "platform/com/ComCreate.h"

#include <dlfcn.h>
#include <stdexcept>

namespace
{
// The conversion of the CDO library registered as the CDO message class: the service loads GMime
// only there, and only once a next hop needs a 7-bit form. The library is held for the process's
// life (it is never unloaded anyway: GMime's object types cannot be).
class CSevenBitFormLibrary
{
public:
    CSevenBitFormLibrary()
    {
        std::string fileName;
        if (FAILED(GetInprocServerFileName(CLSID_CdoMessage, fileName)))
            throw std::runtime_error("the CDO message class is not registered");
        m_library = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_library == nullptr)
            throw std::runtime_error(std::string("the CDO library does not load: ") + dlerror());
        m_make = reinterpret_cast<SevenBitFormFunction>(dlsym(m_library, kSevenBitFormExport));
        if (m_make == nullptr)
        {
            dlclose(m_library);
            throw std::runtime_error("the CDO library " + fileName + " makes no 7-bit forms");
        }
    }
    ~CSevenBitFormLibrary() { dlclose(m_library); }
    CSevenBitFormLibrary(const CSevenBitFormLibrary&) = delete;
    CSevenBitFormLibrary& operator=(const CSevenBitFormLibrary&) = delete;

    int Make(std::string& content) const { return m_make(content); }

private:
    void* m_library = nullptr;
    SevenBitFormFunction m_make = nullptr;
};
} // namespace

bool CSevenBitConversion::Convert(std::string& content)
{
    // A load that throws leaves the object unmade, so the next message tries again.
    static const CSevenBitFormLibrary library;
    switch (library.Make(content))
    {
    case kSevenBitFormMade:
        return true;
    case kSevenBitFormNone:
        return false;
    default:
        throw std::runtime_error("the 7-bit form of the message could not be made");
    }
}
