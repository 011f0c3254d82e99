#pragma once
// The texts of the interface in the user's language. English: the interface's English texts, a
// translation file beside the host program. Any other language leaves the interface German, and
// Qt's own standard texts (buttons, the file dialog) are then German as well: Qt's German
// translation, looked for beside the interface's library, beside the host program, then in Qt's
// translations folder. Both hold texts only; nothing is executed from those folders.

#include <QTranslator>

#include <memory>
#include <string>

class CResourcesLoader
{
public:
    // Qt's German translation, shipped beside the library.
    static constexpr const char* QtGermanTextsFile = "qtbase_de.qm";

    // Looks for the file beside the running program.
    explicit CResourcesLoader(std::string fileName);
    // Looks for the file beside the given program path.
    CResourcesLoader(std::string fileName, const std::string& hostProgram);
    virtual ~CResourcesLoader();
    CResourcesLoader(const CResourcesLoader&) = delete;
    CResourcesLoader& operator=(const CResourcesLoader&) = delete;

    // The loaded translation; nullptr for German (not English, or no readable file).
    QTranslator* Translator() const { return m_translator.get(); }
    // Qt's German standard texts; nullptr for English, or when no translation was found.
    QTranslator* QtTranslator() const { return m_qtTranslator.get(); }

    // The folder of the program path with a trailing separator ("" when it has none) and the
    // file name.
    static std::string PathBesideProgram(const std::string& hostProgram, const std::string& fileName);

private:
    void Load(const std::string& hostProgram);
    void LoadQtGerman(const std::string& hostProgram);

    std::string m_fileName;
    std::unique_ptr<QTranslator> m_translator;
    std::unique_ptr<QTranslator> m_qtTranslator;
};
