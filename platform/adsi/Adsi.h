#pragma once
// The directory service interfaces as far as the system uses them: binding directory objects by
// path ("GC:", "GC://<dn>", "LDAP://rootDSE", "LDAP://<dn>"), enumerating the "GC:" container,
// searching with IDirectorySearch and reading single attributes with IADs::Get.

#include "platform/com/ComBase.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"
#include "platform/win32/SystemMessage.h"

using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using ADS_SEARCH_HANDLE = void*;

// Result codes of the directory layer.
constexpr HRESULT S_ADS_NOMORE_ROWS = 0x00005012;
constexpr HRESULT S_ADS_NOMORE_COLUMNS = 0x00005013;
constexpr HRESULT E_ADS_BAD_PATHNAME = static_cast<HRESULT>(0x80005000);
constexpr HRESULT E_ADS_CANT_CONVERT_DATATYPE = static_cast<HRESULT>(0x80005008);
constexpr HRESULT E_ADS_PROPERTY_NOT_FOUND = static_cast<HRESULT>(0x8000500D);
constexpr HRESULT E_ADS_INVALID_FILTER = static_cast<HRESULT>(0x80005014);
constexpr HRESULT E_ADS_COLUMN_NOT_SET = static_cast<HRESULT>(0x80005015);

// Directory errors as Win32 codes in an HRESULT, as the directory reports them.
constexpr DWORD ERROR_LOGON_FAILURE = 1326;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_DS_NO_SUCH_OBJECT = 8240;
constexpr DWORD ERROR_DS_SERVER_DOWN = 8250;
constexpr DWORD ERROR_DS_FILTER_UNKNOWN = 8254;
constexpr DWORD ERROR_DS_GENERIC_ERROR = 8341;

// Flags of ADsOpenObject.
constexpr DWORD ADS_SECURE_AUTHENTICATION = 0x1;

enum ADSTYPE : DWORD
{
    ADSTYPE_INVALID = 0,
    ADSTYPE_DN_STRING = 1,
    ADSTYPE_CASE_EXACT_STRING = 2,
    ADSTYPE_CASE_IGNORE_STRING = 3,
    ADSTYPE_PRINTABLE_STRING = 4,
    ADSTYPE_NUMERIC_STRING = 5,
    ADSTYPE_BOOLEAN = 6,
    ADSTYPE_INTEGER = 7,
    ADSTYPE_OCTET_STRING = 8,
    ADSTYPE_UTC_TIME = 9,
    ADSTYPE_LARGE_INTEGER = 10,
    ADSTYPE_PROV_SPECIFIC = 11,
};

enum ADS_SEARCHPREF : DWORD
{
    ADS_SEARCHPREF_SEARCH_SCOPE = 5,
};

enum ADS_SCOPEENUM : DWORD
{
    ADS_SCOPE_BASE = 0,
    ADS_SCOPE_ONELEVEL = 1,
    ADS_SCOPE_SUBTREE = 2,
};

enum ADS_STATUSENUM : DWORD
{
    ADS_STATUS_S_OK = 0,
    ADS_STATUS_INVALID_SEARCHPREF = 1,
    ADS_STATUS_INVALID_SEARCHPREFVALUE = 2,
};

struct SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

struct ADS_OCTET_STRING
{
    DWORD dwLength;
    BYTE* lpValue;
};

struct ADSVALUE
{
    ADSTYPE dwType;
    union
    {
        LPWSTR DNString;
        LPWSTR CaseExactString;
        LPWSTR CaseIgnoreString;
        LPWSTR PrintableString;
        LPWSTR NumericString;
        BOOL Boolean;
        DWORD Integer;
        ADS_OCTET_STRING OctetString;
        SYSTEMTIME UTCTime;
        LONGLONG LargeInteger;
    };
};

struct ADS_SEARCHPREF_INFO
{
    ADS_SEARCHPREF dwSearchPref;
    ADSVALUE vValue;
    ADS_STATUSENUM dwStatus;
};

struct ADS_SEARCH_COLUMN
{
    LPWSTR pszAttrName;
    ADSTYPE dwADsType;
    ADSVALUE* pADsValues;
    DWORD dwNumValues;
    void* hReserved; // owned by the search interface; released by FreeColumn
};

// {00020404-0000-0000-C000-000000000046}
inline constexpr IID IID_IEnumVARIANT = {
    0x00020404, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {FD8256D0-FD15-11CE-ABC4-02608C9E7553}
inline constexpr IID IID_IADs = {
    0xFD8256D0, 0xFD15, 0x11CE, {0xAB, 0xC4, 0x02, 0x60, 0x8C, 0x9E, 0x75, 0x53}};
// {001677D0-FD16-11CE-ABC4-02608C9E7553}
inline constexpr IID IID_IADsContainer = {
    0x001677D0, 0xFD16, 0x11CE, {0xAB, 0xC4, 0x02, 0x60, 0x8C, 0x9E, 0x75, 0x53}};
// {DDF2891E-0F9C-11D0-8AD4-00C04FD8D503}
inline constexpr IID IID_IADsOpenDSObject = {
    0xDDF2891E, 0x0F9C, 0x11D0, {0x8A, 0xD4, 0x00, 0xC0, 0x4F, 0xD8, 0xD5, 0x03}};
// {109BA8EC-92F0-11D0-A790-00C04FD8D5A8}
inline constexpr IID IID_IDirectorySearch = {
    0x109BA8EC, 0x92F0, 0x11D0, {0xA7, 0x90, 0x00, 0xC0, 0x4F, 0xD8, 0xD5, 0xA8}};

struct IEnumVARIANT : IUnknown
{
    // Fetches up to count elements; S_FALSE when fewer than count were left.
    virtual HRESULT Next(ULONG count, VARIANT* elements, ULONG* fetched) = 0;

protected:
    ~IEnumVARIANT() = default;
};

struct IADs : IDispatch
{
    // The attribute's single value: VT_BSTR for strings, VT_I4 for integers, VT_BOOL for booleans.
    virtual HRESULT Get(BSTR name, VARIANT* value) = 0;

protected:
    ~IADs() = default;
};

struct IADsContainer : IDispatch
{
    // An enumerator (IEnumVARIANT) over the container's children.
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;

protected:
    ~IADsContainer() = default;
};

// Binds further objects through a namespace object that is already bound: they share its
// connection, and so the time limit of the lookup that bound it.
struct IADsOpenDSObject : IDispatch
{
    // The object of the path ("GC://<dn>"); credentials must be empty, as for ADsOpenObject.
    virtual HRESULT OpenDSObject(LPWSTR path, LPWSTR user, LPWSTR password, LONG flags,
                                 IDispatch** object) = 0;

protected:
    ~IADsOpenDSObject() = default;
};

struct IDirectorySearch : IUnknown
{
    virtual HRESULT SetSearchPreference(ADS_SEARCHPREF_INFO* preferences, DWORD count) = 0;
    // A null attribute list with count (DWORD)-1 asks for all attributes.
    virtual HRESULT ExecuteSearch(LPWSTR filter, LPWSTR* attributeNames, DWORD count,
                                  ADS_SEARCH_HANDLE* search) = 0;
    virtual HRESULT GetFirstRow(ADS_SEARCH_HANDLE search) = 0;
    virtual HRESULT GetNextRow(ADS_SEARCH_HANDLE search) = 0;
    // The next column's name, allocated for FreeADsMem; S_ADS_NOMORE_COLUMNS after the last.
    virtual HRESULT GetNextColumnName(ADS_SEARCH_HANDLE search, LPWSTR* columnName) = 0;
    virtual HRESULT GetColumn(ADS_SEARCH_HANDLE search, LPWSTR columnName, ADS_SEARCH_COLUMN* column) = 0;
    virtual HRESULT FreeColumn(ADS_SEARCH_COLUMN* column) = 0;
    virtual HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE search) = 0;

protected:
    ~IDirectorySearch() = default;
};

// Binds a directory object by its path. User and password must be null: the directory layer
// binds with the credentials that the platform's settings name.
HRESULT ADsOpenObject(LPCWSTR path, LPCWSTR user, LPCWSTR password, DWORD flags, REFIID iid, void** object);
HRESULT ADsBuildEnumerator(IADsContainer* container, IEnumVARIANT** enumerator);
HRESULT ADsFreeEnumerator(IEnumVARIANT* enumerator);
void* AllocADsMem(DWORD size);
BOOL FreeADsMem(void* memory);
// The calling thread's last failure inside the directory layer: its code and its text for the
// administrator (which directory, which step, why), cut to the buffer; an empty text when there
// was none since the last ADsSetLastError(0, nullptr, nullptr). The provider's name is "LDAP".
HRESULT ADsGetLastError(DWORD* error, LPWSTR errorBuffer, DWORD errorLength, LPWSTR nameBuffer,
                        DWORD nameLength);
void ADsSetLastError(DWORD error, LPCWSTR errorText, LPCWSTR provider);
