#include "platform/com/ClassFactory.h"
#include "platform/com/ComCreate.h"
#include "platform/com/ComError.h"
#include "platform/com/ComGuid.h"
#include "platform/com/ComObject.h"
#include "platform/registry/Registry.h"
#include "platform/win32/CodePageConverter.h"
#include "tests/platform_core/PlatformRoot.h"
#include "tests/platform_core/TestCalculator.h"

#include <dlfcn.h>
#include <filesystem>
#include <map>

namespace
{
TEST(ComGuid, ParsesTheBracedFormInEitherCaseAndRefusesAnythingElse)
{
    GUID guid{};
    ASSERT_TRUE(GuidFromString("{1bd56a72-769c-4e1e-97f0-d58fce29b87a}", guid));
    EXPECT_EQ(GuidToString(guid), "{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}");
    GUID upper{};
    ASSERT_TRUE(GuidFromString(u"{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}", upper));
    EXPECT_EQ(guid, upper);
    EXPECT_EQ(guid.Data1, 0x1BD56A72u);
    EXPECT_EQ(guid.Data4[0], 0x97);
    EXPECT_EQ(guid.Data4[7], 0x7A);
    EXPECT_EQ(GuidToWideString(guid), u"{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}");

    for (const char* bad :
         {"", "1BD56A72-769C-4E1E-97F0-D58FCE29B87A", "{1BD56A72-769C-4E1E-97F0-D58FCE29B87}",
          "{1BD56A72-769C-4E1E-97F0-D58FCE29B87AA}", "{1BD56A72+769C-4E1E-97F0-D58FCE29B87A}",
          "{1BD56A72-769C-4E1E-97F0-D58FCE29B87G}"})
    {
        GUID untouched = guid;
        EXPECT_FALSE(GuidFromString(bad, untouched)) << bad;
        EXPECT_EQ(untouched, guid);
    }
}

TEST(ComError, CarriesTheCodeItsSystemTextAndTheDescription)
{
    SetComErrorDescription(u"the directory is gone");
    try
    {
        CheckComResult(E_FAIL);
        FAIL() << "no exception";
    }
    catch (const CComError& error)
    {
        EXPECT_EQ(error.Error(), E_FAIL);
        EXPECT_STREQ(error.ErrorMessage(), "Unspecified error");
        EXPECT_EQ(error.DescriptionA(), "the directory is gone");
    }
    // The description was used up; a code without a system text still reads as something.
    try
    {
        ThrowComError(static_cast<HRESULT>(0x8004BEEF));
    }
    catch (const CComError& error)
    {
        EXPECT_STREQ(error.ErrorMessage(), "Unknown error 0x8004BEEF");
        EXPECT_TRUE(error.Description().empty());
    }
    EXPECT_NO_THROW(CheckComResult(S_FALSE));
}

// An object that, while being released for the last time, hands itself to a helper that takes
// and drops a reference, as objects that unregister themselves from a list do.
class CSelfReferencing : public IUnknown, public CComObjectRootBase
{
public:
    static inline int s_finalReleases = 0;
    static inline int s_destroyed = 0;

    ~CSelfReferencing() { ++s_destroyed; }
    HRESULT InternalQueryInterface(REFIID iid, void** object)
    {
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    void FinalRelease()
    {
        ++s_finalReleases;
        AddRef();
        Release();
    }
};

TEST(ComObject, FinalReleaseMayTakeAndDropAReferenceToTheObject)
{
    IUnknown* object = nullptr;
    ASSERT_EQ(CComObjectT<CSelfReferencing>::CreateInstance(IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(CSelfReferencing::s_finalReleases, 1);
    EXPECT_EQ(CSelfReferencing::s_destroyed, 1);
}

// How often the library of that handle was closed. glibc keeps a library that holds unique
// symbols (as C++ libraries do) loaded after its last dlclose, so the test counts the closes: this
// program's dlclose stands in front of the C library's.
std::map<void*, int> g_closes;

int ClosesOf(void* handle)
{
    return g_closes[handle];
}
} // namespace

extern "C" int dlclose(void* handle)
{
    static const auto real = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    ++g_closes[handle];
    return real(handle);
}

namespace
{
// The test server library is registered by its own DllRegisterServer, as an installer would.
class ComServerTest : public PlatformRootTest
{
protected:
    void SetUp() override
    {
        PlatformRootTest::SetUp();
        m_library = dlopen(VYR_TEST_COM_SERVER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
        ASSERT_EQ(Export<HRESULT (*)()>("DllRegisterServer")(), S_OK);
    }
    void TearDown() override
    {
        if (m_library != nullptr)
            dlclose(m_library);
        PlatformRootTest::TearDown();
    }

    template <class Function> Function Export(const char* name)
    {
        return reinterpret_cast<Function>(dlsym(m_library, name));
    }

    void* m_library = nullptr;
};

TEST_F(ComServerTest, CreatesTheClassFoundThroughTheRegistry)
{
    CRegistryKey key;
    std::string path;
    ASSERT_EQ(
        key.Open(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_TestCalculator) + "\\InprocServer32"),
        ERROR_SUCCESS);
    ASSERT_EQ(key.QueryString("", path), ERROR_SUCCESS);
    EXPECT_EQ(path, std::filesystem::canonical(VYR_TEST_COM_SERVER).string()); // the MODULE replacement
    ASSERT_EQ(
        key.Open(HKEY_CLASSES_ROOT, "TypeLib\\" + GuidToString(LIBID_TestCalculatorLib) + "\\1.0\\0\\linux"),
        ERROR_SUCCESS);
    ASSERT_EQ(key.QueryString("", path), ERROR_SUCCESS);
    EXPECT_EQ(path, std::filesystem::canonical(VYR_TEST_COM_SERVER).string());
    EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT,
                                  "Interface\\" + GuidToString(IID_ITestCalculator) + "\\TypeLib"));

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(kTestCalculatorProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestCalculator);

    const auto canUnloadNow = Export<HRESULT (*)()>("DllCanUnloadNow");
    ITestCalculator* calculator = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITestCalculator,
                               reinterpret_cast<void**>(&calculator)),
              S_OK);
    ASSERT_NE(calculator, nullptr);
    EXPECT_EQ(canUnloadNow(), S_FALSE); // a live object holds the module
    LONG sum = 0;
    EXPECT_EQ(calculator->Add(2, 40, &sum), S_OK);
    EXPECT_EQ(sum, 42);

    IUnknown* unknown = nullptr;
    EXPECT_EQ(calculator->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&unknown)),
              E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);

    // The object's own description of its failure reaches the COM error exception.
    try
    {
        CheckComResult(calculator->Add(1, 1, nullptr), calculator);
        FAIL() << "no exception";
    }
    catch (const CComError& error)
    {
        EXPECT_EQ(error.Error(), E_INVALIDARG);
        EXPECT_STREQ(error.ErrorMessage(), "The parameter is incorrect.");
        EXPECT_EQ(error.DescriptionA(), "sum is missing");
    }

    calculator->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);
    CoFreeUnusedLibraries();
}

// A server's last object may still run its destructor in the library when DllCanUnloadNow first
// answers S_OK: it is unloaded only when it was idle across two calls some time apart.
TEST_F(ComServerTest, AServerIsUnloadedOnlyAfterItStayedIdleAcrossTwoCalls)
{
    const auto createAndRelease = []
    {
        IUnknown* object = nullptr;
        const HRESULT result = CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                reinterpret_cast<void**>(&object));
        if (object != nullptr)
            object->Release();
        return result;
    };
    ASSERT_EQ(createAndRelease(), S_OK);
    void* const server = m_library; // the loader's handle is the same library's
    dlclose(m_library);             // from here on only the COM loader holds the server
    m_library = nullptr;
    const int closed = ClosesOf(server);
    CoFreeUnusedLibraries();
    EXPECT_EQ(ClosesOf(server), closed) << "unloaded on the first call";
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(ClosesOf(server), closed + 1);

    // Use in between starts the idle time anew; the default delay is long.
    ASSERT_EQ(createAndRelease(), S_OK);
    CoFreeUnusedLibrariesEx(0, 0);
    ASSERT_EQ(createAndRelease(), S_OK);
    CoFreeUnusedLibrariesEx(0, 0);
    CoFreeUnusedLibraries();
    EXPECT_EQ(ClosesOf(server), closed + 1);
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(ClosesOf(server), closed + 2);
}

// A server installed below a folder whose name the system code page cannot hold (UTF-8 letters
// whose bytes Windows-1252 leaves undefined, a byte that is no UTF-8) is registered with its
// path's own bytes and loads from there.
using ComServerPathTest = PlatformRootTest;

TEST_F(ComServerPathTest, AServerInstalledUnderAnyPathLoads)
{
    const std::filesystem::path folder = Root() / "Mail \xC3\x9D\xC3\x8D\xD1\x81 \x81";
    std::filesystem::create_directory(folder);
    const std::filesystem::path copy = folder / "server.so";
    std::filesystem::copy_file(VYR_TEST_COM_SERVER, copy);
    void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"))(), S_OK);
    dlclose(library);

    CRegistryKey key;
    std::u16string stored;
    ASSERT_EQ(
        key.Open(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_TestCalculator) + "\\InprocServer32"),
        ERROR_SUCCESS);
    ASSERT_EQ(key.QueryWideString("", stored), ERROR_SUCCESS);
    EXPECT_EQ(WideToFileSystemPath(stored), copy.string());
    ITestCalculator* calculator = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_ALL, IID_ITestCalculator,
                               reinterpret_cast<void**>(&calculator)),
              S_OK);
    if (calculator != nullptr)
        calculator->Release();
}

TEST_F(ComServerTest, ClassFactoryRefusesAggregationAndTheServerOtherClasses)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestCalculator, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    int outer = 0;
    void* object = &outer;
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(&outer), IID_IUnknown, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(Export<HRESULT (*)()>("DllCanUnloadNow")(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();

    const auto getClassObject = Export<DllGetClassObjectFunction>("DllGetClassObject");
    EXPECT_EQ(getClassObject(IID_IUnknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ComServerTest, UnregisteredOrUnloadableClassesFail)
{
    ASSERT_EQ(Export<HRESULT (*)()>("DllUnregisterServer")(), S_OK);
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "TypeLib\\" + GuidToString(LIBID_TestCalculatorLib)));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "Interface\\" + GuidToString(IID_ITestCalculator)));
    EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, "TypeLib"));
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(kTestCalculatorProgId, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID("CLSID\\Anything", &clsid), CO_E_CLASSSTRING);

    CRegistryKey key;
    ASSERT_EQ(
        key.Create(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_TestCalculator) + "\\InprocServer32"),
        ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("", (Root() / "missing.so").string()), ERROR_SUCCESS);
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(object, nullptr);
}
} // namespace
