#pragma once
// The English texts of the interface: a translation file beside the host program, loaded when
// the user reads English. It holds texts only; nothing is executed from the host's folder.

#include <QTranslator>

#include <memory>
#include <string>

class CResourcesLoader
{
public:
    // Looks for the file beside the running program.
    explicit CResourcesLoader(std::string fileName);
    // Looks for the file beside the given program path.
    CResourcesLoader(std::string fileName, const std::string& hostProgram);
    virtual ~CResourcesLoader();
    CResourcesLoader(const CResourcesLoader&) = delete;
    CResourcesLoader& operator=(const CResourcesLoader&) = delete;

    // The loaded translation; nullptr for German (not English, or no readable file).
    QTranslator* Translator() const { return m_translator.get(); }

    // The folder of the program path with a trailing separator ("" when it has none) and the
    // file name.
    static std::string PathBesideProgram(const std::string& hostProgram, const std::string& fileName);

private:
    void Load(const std::string& hostProgram);

    std::string m_fileName;
    std::unique_ptr<QTranslator> m_translator;
};
