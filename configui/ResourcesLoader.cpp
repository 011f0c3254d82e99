/*
 * Loads either the interface's English translation or Qt's German one in the constructor,
 * depending on the user's language, and keeps the translator that loaded. The other translator
 * stays empty.
 */
#include "configui/ResourcesLoader.h"

#include "common/Paths.h"
#include "configui/CodePageText.h"
#include "configui/InstallerModule.h"
#include "configui/UiPlatform.h"
#include "platform/win32/ModuleFile.h"

#include <QLibraryInfo>
#include <QString>

CResourcesLoader::CResourcesLoader(std::string fileName)
    : CResourcesLoader(std::move(fileName), GetModuleFileNameOf(nullptr))
{
}

CResourcesLoader::CResourcesLoader(std::string fileName, const std::string& hostProgram)
    : m_fileName(std::move(fileName))
{
    if (CUiPlatform::Current().IsUserLanguageEnglish())
        Load(hostProgram);
    else
        LoadQtGerman(hostProgram);
}

CResourcesLoader::~CResourcesLoader() = default;

std::string CResourcesLoader::PathBesideProgram(const std::string& hostProgram, const std::string& fileName)
{
    // A backslash is searched for first, and a slash only when there is none. "C:\app\host.exe"
    // with "x.qm" gives "C:\app/x.qm", and a path without a separator gives the file name alone.
    std::size_t separator = hostProgram.rfind('\\');
    if (separator == std::string::npos)
        separator = hostProgram.rfind('/');
    std::string folder = separator == std::string::npos ? std::string() : hostProgram.substr(0, separator);
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder + fileName;
}

void CResourcesLoader::Load(const std::string& hostProgram)
{
    const std::string path = PathBesideProgram(hostProgram, m_fileName);
    auto translator = std::make_unique<QTranslator>();
    // A missing or unreadable file leaves the interface German, without a message.
    if (translator->load(QString::fromLocal8Bit(path.c_str())))
        m_translator = std::move(translator);
}

void CResourcesLoader::LoadQtGerman(const std::string& hostProgram)
{
    const QString folders[] = {
        FromCodePage(GetModuleFolder(InstallerModuleHandle())),
        QString::fromLocal8Bit(PathBesideProgram(hostProgram, std::string()).c_str()),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    // One translator is tried in each folder in turn, and the first folder it loads from wins.
    // When no folder works, the Qt translator stays empty.
    auto translator = std::make_unique<QTranslator>();
    for (const QString& folder : folders)
    {
        // An empty folder would be the current folder of the process, which is no place of ours.
        if (!folder.isEmpty() && translator->load(QString::fromLatin1(QtGermanTextsFile), folder))
        {
            m_qtTranslator = std::move(translator);
            return;
        }
    }
}
