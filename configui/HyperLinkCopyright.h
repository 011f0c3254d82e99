#pragma once
// The maker's copyright notice as a link to the maker's web page.

#include "configui/HyperLink.h"

class CHyperLinkCopyright : public CHyperLink
{
    Q_OBJECT

public:
    static constexpr const char* CopyrightText = "\xA9 2026 VYR Devoz Software";
    static constexpr const char* WebPage = "http://www.vyr-devoz.example/";

    using CHyperLink::CHyperLink;

    void InitLink() override;
};
