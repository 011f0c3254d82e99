#pragma once
// The files of the disclaimer preview. Each is created anew under a name of its own
// ("VYRTmpPreviewDisclaimer-XXXXXX.txt"), exclusively and readable by its owner only, so that
// no existing file and no planted link is ever written through. It lies in the folder of its
// bottom template, so that pictures named relative to the template show; when that folder is
// not named or not writable, in a private temporary folder. The files live until the next
// preview or the end of the configuration call, whichever comes first.

#include <string>
#include <vector>

class CPreviewFiles
{
public:
    static CPreviewFiles& Instance();

    // Removes the files of the earlier preview; a new preview begins.
    void BeginPreview();
    // Creates a new empty file for the bottom template's path; its path. extension is ".txt" or
    // ".html". Throws the interface's text exception when no file can be created.
    std::string Create(const std::string& bottomTemplatePath, const char* extension);
    // Removes every file and the private folder.
    void RemoveAll();

    // The folder text that the bottom template's path names: the text before its last
    // backslash, else its last slash, with "/" as separator; empty when there is none.
    static std::string TemplateFolder(const std::string& bottomTemplatePath);

    // Removes every preview file when the configuration call ends.
    class CCallScope
    {
    public:
        CCallScope() = default;
        CCallScope(const CCallScope&) = delete;
        CCallScope& operator=(const CCallScope&) = delete;
        ~CCallScope() { CPreviewFiles::Instance().RemoveAll(); }
    };

private:
    CPreviewFiles() = default;
    ~CPreviewFiles();
    // Creates the file in the folder; empty when that fails.
    std::string CreateIn(const std::string& folder, const char* extension);
    std::string PrivateFolder();

    std::vector<std::string> m_files;
    std::string m_privateFolder;
};

// Writes the text as UTF-8 with byte-order mark into the preview file (which must exist and be
// a regular file); throws the interface's exception with the system error on failure.
void WritePreviewText(const std::string& path, const std::u16string& text);
