// Writes the example rule file of the main job: two rules over the example templates of a product
// folder, built with the rule model itself so the file has the exact format the engine reads.
//
//   vyr-make-example-rules <rule file to write> <product folder with Templates/>

#include "common/Jobs.h"
#include "common/VYRMemoryArchive.h"
#include "platform/win32/CodePage.h"

#include <iostream>
#include <string>

namespace
{
CRefCountPtr<CJob> NewRule(const std::string& name, const std::string& templates)
{
    CRefCountPtr<CJob> rule(new CJob(VYR_THIS_MODULE));
    rule->SetName(name);
    rule->SetActive(TRUE);
    rule->SetTextTemplate(templates + "VYRDisclaimerTemplate.txt");
    rule->SetTextTemplateTop(templates + "VYRDisclaimerTemplate_top.txt");
    rule->SetHtmlTemplate(templates + "VYRDisclaimerTemplate.html");
    rule->SetHtmlTemplateTop(templates + "VYRDisclaimerTemplate_top.html");
    // Replies and forwards get the disclaimer before the quoted message.
    CStrVector<0> markers;
    // Rule texts are in the system code page; this source file is UTF-8.
    markers.push_back(Utf8ToAnsi("-----Ursprüngliche Nachricht-----"));
    markers.push_back("-----Original Message-----");
    rule->SetInsertAtText(TRUE);
    rule->SetTextMarkers(markers);
    rule->SetHtmlMarkers(markers);
    return rule;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: vyr-make-example-rules <rule file> <product folder>\n";
        return 2;
    }
    // The arguments are the file system's names; the rule file holds the system code page's.
    const std::string ruleFile = FileSystemPathToCodePage(argv[1]);
    std::string templates = FileSystemPathToCodePage(argv[2]);
    if (!templates.empty() && templates.back() != '/')
        templates += '/';
    templates += "Templates/";

    CJobs rules;
    // The first rule that applies to a sender wins: the company's own domain first.
    CRefCountPtr<CJob> company = NewRule("Firma GmbH", templates);
    company->SetSenderSelection(CJob::SenderSelectionDomain);
    company->SetSenderDomain("firma.local");
    company->SetUseTextDisclaimer(TRUE);
    company->SetUseHtmlDisclaimer(TRUE);
    rules.push_back(company);

    CRefCountPtr<CJob> everyone = NewRule("Alle anderen Absender", templates);
    everyone->SetSenderSelection(CJob::SenderSelectionAll);
    everyone->SetUseTextDisclaimer(TRUE);
    everyone->SetUseHtmlDisclaimer(FALSE);
    rules.push_back(everyone);

    CVYRMemoryArchive archive;
    if (!rules.Write(archive) || !archive.SaveToFile(ruleFile))
    {
        std::cerr << "vyr-make-example-rules: cannot write " << argv[1] << "\n";
        return 1;
    }
    std::cout << "Wrote " << rules.size() << " example rules to " << argv[1] << "\n";
    return 0;
}
