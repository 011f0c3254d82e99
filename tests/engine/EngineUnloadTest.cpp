// The engine library unloaded after it served messages, as the sink unloads an idle engine:
// whatever the library set up for them must go with it (the sanitizer build's leak check reads
// what stays behind).

#include "tests/engine/EngineFixture.h"

#include "platform/smtpsvc/Categorizer.h"

#include <dlfcn.h>

#include <filesystem>
#include <thread>

namespace
{
bool IsMapped(const std::filesystem::path& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}
} // namespace

TEST_F(EngineTest, AnEngineUnloadedAfterItsMessagesLeavesNothingBehind)
{
    REQUIRE_CDO();
    WriteFile(TemplatePath("bottom.txt"), "-- \r\n%%VORNAME%% %%NACHNAME%%\r\n");
    CRefCountPtr<CJob> rule = NewRule("Alle");
    rule->SetUseTextDisclaimer(1);
    rule->SetTextTemplate(TemplatePath("bottom.txt"));
    WriteRules({rule});
    // A copy of its own: the fixture's engine stays loaded.
    const std::filesystem::path copy = ProductFolder() / "VYRDisclaimerProcessor-unloaded.so";
    std::filesystem::copy_file(ProductFolder() / kProcessorLibraryName, copy);
    const std::string content =
        MimeMessage("From: Max Muster <max.muster@firma.local>\nTo: kunde@example.com\nSubject: Angebot\n"
                    "MIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii",
                    "Hallo\r\n");
    // Twice: the second load starts from what the first unload left.
    for (int round = 0; round < 2; ++round)
    {
        void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto getProcessor =
            reinterpret_cast<GetProcessorFunction>(dlsym(library, kGetProcessorExportName));
        ASSERT_NE(getProcessor, nullptr);
        std::string result;
        // On a thread that ends before the unload, as the sink's workers do: a thread's data of the
        // library keeps it loaded while the thread lives.
        std::thread(
            [&]
            {
                CMailMessage* message =
                    CCategorizer(std::vector<std::string>{})
                        .Categorize(content, "max.muster@firma.local", {"kunde@example.com"});
                ISMTPSinkProcessor* processor = nullptr;
                if (getProcessor(&processor) == S_OK)
                {
                    processor->ProcessMessage(&Log(), 0, 0, message, 0);
                    processor->Release();
                }
                result = message->GetContent();
                message->Release();
            })
            .join();
        // The disclaimer came through the CDO class, which the engine loaded for it.
        EXPECT_NE(result.find("Max Muster"), result.rfind("Max Muster")) << result;
        dlclose(library);
        EXPECT_FALSE(IsMapped(copy)) << "the engine stayed loaded";
    }
}
