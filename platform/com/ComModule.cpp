/*
 * Keeps the server library's module object. It holds an atomic lock count for DllCanUnloadNow and
 * a process-wide pointer through which objects lock and unlock it. It also builds and runs
 * registry scripts that register classes and type libraries. The first CComDllModule constructed
 * becomes current and stays so until it is destroyed. Objects created before that moment, or after
 * it, are not counted.
 */
#include "platform/com/ComModule.h"

#include "platform/com/ComGuid.h"

#include <atomic>

namespace
{
HRESULT RunRegistryScript(std::string_view script, const CRegistryScriptReplacements& replacements,
                          bool doRegister)
{
    return doRegister ? RegisterRegistryScript(script, replacements)
                      : UnregisterRegistryScript(script, replacements);
}

// A text as a quoted registry-script text: quotes doubled, "%" kept as it is.
std::string ScriptText(std::string_view text)
{
    // Doubles quotes so the text stays one quoted token, and writes a percent sign as "%%", which
    // the script parser turns back into a single "%"; e.g. 50% it's becomes '50%% it''s'.
    std::string quoted = "'";
    for (char c : text)
    {
        if (c == '\'')
            quoted += "''";
        else if (c == '%')
            quoted += "%%";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The module object of the library this static library is compiled into.
std::atomic<CComDllModule*> g_currentModule{nullptr};
} // namespace

CComDllModule::CComDllModule(HMODULE module) : m_module(module)
{
    CComDllModule* expected = nullptr;
    // Only the first instance registers; a second one does not replace it.
    g_currentModule.compare_exchange_strong(expected, this);
}

CComDllModule::~CComDllModule()
{
    CComDllModule* expected = this;
    // Clears the pointer only if this instance is the current one.
    g_currentModule.compare_exchange_strong(expected, nullptr);
}

LONG CComDllModule::Lock()
{
    // Returns the new count; Unlock likewise.
    return ++m_lockCount;
}

LONG CComDllModule::Unlock()
{
    return --m_lockCount;
}

LONG CComDllModule::GetLockCount() const
{
    return m_lockCount.load();
}

HRESULT CComDllModule::DllCanUnloadNow() const
{
    return GetLockCount() == 0 ? S_OK : S_FALSE;
}

void CComDllModule::AddReplacements(CRegistryScriptReplacements& replacements) const
{
    // Added as a path, so the parser converts the file name as file-system bytes.
    replacements.AddPath("MODULE", GetModuleFileNameOf(m_module));
}

HRESULT CComDllModule::UpdateRegistryFromScript(std::string_view script, bool doRegister) const
{
    CRegistryScriptReplacements replacements;
    AddReplacements(replacements);
    return RunRegistryScript(script, replacements, doRegister);
}

CComDllModule* CComDllModule::Current()
{
    return g_currentModule.load();
}

void CComDllModule::LockCurrent()
{
    if (CComDllModule* module = Current())
        module->Lock();
}

void CComDllModule::UnlockCurrent()
{
    if (CComDllModule* module = Current())
        module->Unlock();
}

HRESULT CComDllModule::UpdateTypeLibrary(const GUID& libid, std::string_view version,
                                         std::string_view helpString,
                                         const std::vector<TypeLibraryInterface>& interfaces,
                                         bool doRegister) const
{
    const std::string modulePath = GetModuleFileNameOf(m_module);
    // The folder is the text before the last '/', e.g. "/opt/srv/libx.so" gives "/opt/srv"; it is
    // empty when there is no slash.
    const std::string folder =
        modulePath.substr(0, modulePath.rfind('/') == std::string::npos ? 0 : modulePath.rfind('/'));
    // Quoted once and reused for the TypeLib key and for each interface's TypeLib value.
    const std::string library = ScriptText(GuidToString(libid));
    // ForceRemove on the version key makes re-registration replace the whole version subtree.
    // %MODULE% and %HELPDIR% are resolved when the script runs, not here.
    std::string script =
        "HKCR\n{\n NoRemove TypeLib\n {\n  " + library + "\n  {\n   ForceRemove " + ScriptText(version) +
        " = s " + ScriptText(helpString) +
        "\n   {\n    '0' { linux = s '%MODULE%' }\n    FLAGS = s '0'\n    HELPDIR = s '%HELPDIR%'"
        "\n   }\n  }\n }\n";
    // The Interface block is emitted only when there are interfaces to list.
    if (!interfaces.empty())
    {
        script += " NoRemove Interface\n {\n";
        for (const TypeLibraryInterface& entry : interfaces)
            script += "  ForceRemove " + ScriptText(GuidToString(entry.iid)) + " = s " +
                      ScriptText(entry.name) + "\n  {\n   TypeLib = s " + library + " { val Version = s " +
                      ScriptText(version) + " }\n  }\n";
        script += " }\n";
    }
    script += "}\n";
    CRegistryScriptReplacements replacements;
    AddReplacements(replacements);
    // HELPDIR is added after the module's own replacements; a server's override that also names
    // HELPDIR is replaced by it.
    replacements.AddPath("HELPDIR", folder);
    return RunRegistryScript(script, replacements, doRegister);
}
