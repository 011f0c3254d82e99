#pragma once
// The engine library as the sink drives it, for the benchmarks: a platform root and product
// folder of their own, the shipped example directory and templates (umlauts in both), the CDO
// library registered, a rule file of 10 rules whose matching rule is the last (top and bottom
// templates, the example rules' markers), and the real VYRDisclaimerProcessor.so loaded with
// dlopen.

#include "include/ISMTPSinkProcessor.h"
#include "platform/smtpsvc/MailMessage.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CBenchEngine
{
public:
    CBenchEngine() = default;
    CBenchEngine(const CBenchEngine&) = delete;
    CBenchEngine& operator=(const CBenchEngine&) = delete;
    ~CBenchEngine();

    // False (with the reason on stderr) when the engine cannot be set up.
    bool Start(const std::filesystem::path& engineLibrary, const std::filesystem::path& cdoLibrary,
               const std::filesystem::path& examples);

    // Replaces the rule file with `count` rules whose last one matches; the others name other
    // senders by domain, or with directoryFields by department.
    void WriteRules(int count = 10, bool directoryFields = false) const;

    // One message through GetProcessor and ProcessMessage on a processor of its own.
    void Process(CMailMessage* message) const;

    // A message of the SMTP service with the content, from the sender the rules know.
    static CMailMessage* NewMessage(const std::string& content);
    // The peer of every message benchmark: what passing the content through costs, read whole
    // and written back whole.
    static void ReadAndWrite(CMailMessage* message, std::vector<BYTE>& buffer);
    // A message's header fields, ending with the empty line.
    static std::string Headers(const std::string& subject, const std::string& contentType);

private:
    std::filesystem::path m_root;
    void* m_library = nullptr;
    GetProcessorFunction m_getProcessor = nullptr;
    std::unique_ptr<CProcessorLog> m_log;
};
