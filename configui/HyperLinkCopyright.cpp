/*
 * Base set-up first, then the fixed notice and web page override text and target.
 */
#include "configui/HyperLinkCopyright.h"

void CHyperLinkCopyright::InitLink()
{
    CHyperLink::InitLink();
    SetLinkURL(WebPage);
    SetLinkText(CopyrightText);
}
