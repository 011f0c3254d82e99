/*
 * Reads the "mail" attribute of the chosen user's directory object and sorts the result into three
 * outcomes. Every failure goes to action.Check before it is judged, and mail is cleared first, so
 * it is empty unless the attribute was found.
 */
#include "configui/PickedUserMail.h"

#include "configui/DirectoryAction.h"
#include "platform/adsi/Adsi.h"
#include "platform/adsi/GlobalCatalogSearch.h"
#include "platform/com/ComPtrT.h"
#include "platform/win32/CodePage.h"

PickedUserMail ReadPickedUserMail(const ActiveDirectory::CADSelectionRecord& record, CDirectoryAction& action,
                                  std::string& mail)
{
    mail.clear();
    const std::u16string path = u"LDAP://" + EscapePathSlashes(record.distinguishedName);
    CComPtrT<IADs> object;
    HRESULT result =
        ADsOpenObject(path.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, IID_IADs, object.OutVoid());
    // Check runs before FAILED: a failure that Check lets pass counts only as Skipped.
    if (!action.Check(result))
        return PickedUserMail::Stopped;
    if (FAILED(result) || !object.Get())
        return PickedUserMail::Skipped;
    BSTR name = SysAllocString(u"mail");
    VARIANT value;
    VariantInit(&value);
    result = object->Get(name, &value);
    SysFreeString(name);
    PickedUserMail outcome = PickedUserMail::Skipped;
    if (!action.Check(result))
        outcome = PickedUserMail::Stopped;
    else if (SUCCEEDED(result) && value.vt == VT_BSTR)
    {
        // A null string reads as empty, still counted as Found.
        mail = WideToMultiByte(std::u16string_view(value.bstrVal ? value.bstrVal : u""));
        outcome = PickedUserMail::Found;
    }
    // Cleared on every path after Get, which frees the string it returned.
    VariantClear(&value);
    return outcome;
}
