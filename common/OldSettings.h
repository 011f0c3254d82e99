#pragma once
// The settings file of earlier versions, "VYRDisclaimer.ini" beside the module: one set of
// settings for all senders, which the rule store turns into one rule once.

#include "common/StrVector.h"
#include "platform/win32/ModuleFile.h"
#include "platform/win32/WinTypes.h"

#include <string>
#include <utility>
#include <vector>

class CJob;

class COldSettings
{
public:
    // The defaults that stand for missing keys; the file lies in the module's folder.
    explicit COldSettings(HMODULE module);

    std::string GetFilePath() const;
    // Reads every key of the file; a missing key keeps its default.
    void Read();
    // Makes the job the switched-off company-wide rule that these settings describe.
    void ApplyTo(CJob& job) const;

    const std::string& GetTextTemplate() const { return m_textTemplate; }
    const std::string& GetHtmlTemplate() const { return m_htmlTemplate; }
    const std::string& GetAttachment() const { return m_attachment; }
    INT GetUseText() const { return m_useText; }
    INT GetUseHtml() const { return m_useHtml; }
    INT GetAttachFile() const { return m_attachFile; }
    INT GetUseFilter() const { return m_useFilter; }
    INT GetEnabled() const { return m_enabled; }
    const CStrVector<0>& GetFilter() const { return m_filter; }
    // The [Containers] section: canonical name and distinguished name of each unit, in file order.
    const std::vector<std::pair<std::string, std::string>>& GetContainers() const { return m_containers; }
    INT GetInsertAtText() const { return m_insertAtText; }
    const std::string& GetInsertText() const { return m_insertText; }

private:
    std::string ReadString(const char* key, const std::string& defaultValue, DWORD bufferSize) const;
    INT ReadInt(const char* key, INT defaultValue) const;
    std::vector<char> ReadContainerKeyNames() const;
    void ReadContainers();

    std::string m_textTemplate;
    std::string m_htmlTemplate;
    std::string m_attachment;
    INT m_useText = 1;
    INT m_useHtml = 1;
    INT m_attachFile = 0;
    INT m_useFilter = 0;
    INT m_enabled = 1;
    CStrVector<0> m_filter;
    std::vector<std::pair<std::string, std::string>> m_containers;
    INT m_insertAtText = 0;
    std::string m_insertText;
    HMODULE m_module;
};
