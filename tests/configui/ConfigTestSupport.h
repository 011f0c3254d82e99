#pragma once
// Support of the configuration interface's tests: a platform that drives the dialogs instead of
// running them, a folder the interface acts in (with its own platform root), and rule files.

#include "common/Job.h"
#include "common/Jobs.h"
#include "configui/UiPlatform.h"
#include "platform/win32/ModuleFile.h"
#include "platform/win32/ShellExecute.h"

#include <QDialog>
#include <QString>
#include <QWizard>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct BoxCall
{
    QString text;
    QString caption;
    UINT style;
};

// Message boxes are recorded and answered from a queue; a modal dialog is shown non-modally,
// driven by the next scripted step and its result returned. A box or dialog that nobody
// scripted is recorded as unexpected.
class CFakeUiPlatform : public CUiPlatform
{
public:
    CFakeUiPlatform();
    ~CFakeUiPlatform() override;

    // The answer of the next box (0: its default button).
    void AnswerBox(int answer = 0) { m_answers.push_back(answer); }
    void DriveDialog(std::function<void(QDialog&)> drive) { m_drives.push_back(std::move(drive)); }
    // The file the next file dialog returns (empty: cancelled).
    void AnswerFile(const QString& path) { m_files.push_back(path); }

    int MessageBox(QWidget* owner, const QString& text, const QString& caption, UINT style) override;
    int RunModal(QDialog& dialog) override;
    bool IsUserLanguageEnglish() const override { return english; }
    QString GetOpenFileName(QWidget* owner, const QString& initialFile, const QString& filter,
                            const QString& defaultSuffix) override;

    // Empty when every box and dialog was scripted and every script was used.
    QString Problems() const;

    bool english = false;
    std::vector<BoxCall> boxes;
    std::vector<QString> unexpected;
    struct FileRequest
    {
        QString initialFile;
        QString filter;
        QString defaultSuffix;
    };
    std::vector<FileRequest> fileRequests;

private:
    std::deque<int> m_answers;
    std::deque<std::function<void(QDialog&)>> m_drives;
    std::deque<QString> m_files;
    CUiPlatform* m_previous;
};

// Records the shell's requests and answers with the given result.
class CShellRecorder
{
public:
    explicit CShellRecorder(intptr_t answer = 42);
    ~CShellRecorder();
    CShellRecorder(const CShellRecorder&) = delete;
    CShellRecorder& operator=(const CShellRecorder&) = delete;

    std::vector<ShellExecuteRequest> requests;

private:
    ShellExecuteHandler m_previous;
};

// A fresh folder holding a copy of a small module that the interface takes for its own, and a
// platform root of its own; both go when the object goes.
class CConfigFolder
{
public:
    CConfigFolder();
    ~CConfigFolder();
    CConfigFolder(const CConfigFolder&) = delete;
    CConfigFolder& operator=(const CConfigFolder&) = delete;

    std::filesystem::path Path() const { return m_path; }
    std::string RuleFile() const { return (m_path / "VYRDisclaimer.dat").string(); }
    HMODULE Module() const { return m_module; }
    std::string ReadFile(const std::string& name) const;
    void WriteFile(const std::string& name, const std::string& bytes) const;

    // Writes the four default template files, so a new rule passes the templates page.
    void CreateDefaultTemplates() const;
    // Marks the SMTP service installed (stopped: nothing runs).
    void InstallSmtpService() const;

private:
    std::filesystem::path m_path;
    std::filesystem::path m_root;
    void* m_library = nullptr;
    HMODULE m_module = nullptr;
};

// Rules for rule files: named, with the active flag.
CRefCountPtr<CJob> MakeRule(HMODULE module, const std::string& name, bool active = true);
std::string RuleFileBytes(const CJobs& jobs);
// The rules of a rule file (none when it cannot be read).
CJobs ReadRuleFile(HMODULE module, const std::string& path);
std::vector<std::string> RuleNames(const CJobs& jobs);

// Where Tab runs against what the container shows: empty when every control that takes Tab
// comes after those above it in its column and after those left of it in its row.
QString TabOrderProblems(QWidget& container);

// Texts that the container cuts: a label that does not lie inside it, a label on one line that
// is narrower than its text, a wrapping label lower than its lines. Empty when every text shows.
QString CutTexts(QWidget& container);

// Presses Next as an administrator walking through a new rule would: a new rule names no sender,
// which the senders page refuses, so there the walk takes all senders first.
void PressNext(QWizard& wizard);
