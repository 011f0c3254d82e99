#include "configui/ResourcesLoader.h"

#include "configui/UiPlatform.h"
#include "platform/win32/ModuleFile.h"

#include <QString>

CResourcesLoader::CResourcesLoader(std::string fileName) : m_fileName(std::move(fileName))
{
    if (CUiPlatform::Current().IsUserLanguageEnglish())
        Load(GetModuleFileNameOf(nullptr));
}

CResourcesLoader::CResourcesLoader(std::string fileName, const std::string& hostProgram)
    : m_fileName(std::move(fileName))
{
    if (CUiPlatform::Current().IsUserLanguageEnglish())
        Load(hostProgram);
}

CResourcesLoader::~CResourcesLoader() = default;

std::string CResourcesLoader::PathBesideProgram(const std::string& hostProgram, const std::string& fileName)
{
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
