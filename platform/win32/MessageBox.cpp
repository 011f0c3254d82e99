/*
 * Sends message boxes through one replaceable handler for the process, by default one that writes
 * caption and text to stderr and answers with the style's default button.
 */
#include "platform/win32/MessageBox.h"

#include "platform/win32/ReplaceableHandlerT.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace
{
int ShowOnStderr(void*, const std::string& text, const std::string& caption, UINT type)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return DefaultMessageBoxAnswer(type);
}

CReplaceableHandlerT<MessageBoxHandler>& Slot()
{
    static CReplaceableHandlerT<MessageBoxHandler> slot(ShowOnStderr);
    return slot;
}
} // namespace

int DefaultMessageBoxAnswer(UINT type)
{
    static const std::vector<int> kButtons[] = {
        {IDOK},        {IDOK, IDCANCEL},    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO}, {IDRETRY, IDCANCEL},
    };
    // The low nibble picks the button set and bits 8 to 11 the default button's index; an unknown
    // set falls back to OK alone and an index past the set to its first button, so MB_YESNO |
    // MB_DEFBUTTON2 (0x104) gives IDNO and MB_OK | MB_DEFBUTTON3 gives IDOK.
    const UINT set = type & MB_TYPEMASK;
    const std::vector<int>& buttons = set < std::size(kButtons) ? kButtons[set] : kButtons[0];
    const std::size_t defaultButton = (type & MB_DEFMASK) >> 8;
    return defaultButton < buttons.size() ? buttons[defaultButton] : buttons.front();
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return Slot().Replace(std::move(handler));
}

int MessageBoxA(void* owner, const char* text, const char* caption, UINT type)
{
    const MessageBoxHandler handler = Slot().Current();
    return handler(owner, text == nullptr ? std::string() : std::string(text),
                   caption == nullptr ? std::string("Error") : std::string(caption), type);
}
