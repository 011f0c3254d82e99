#include "platform/win32/MessageBox.h"

#include <cstdio>
#include <mutex>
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

struct HandlerSlot
{
    std::mutex mutex;
    MessageBoxHandler handler = ShowOnStderr;
};

HandlerSlot& Slot()
{
    static HandlerSlot slot;
    return slot;
}
} // namespace

int DefaultMessageBoxAnswer(UINT type)
{
    static const std::vector<int> kButtons[] = {
        {IDOK},        {IDOK, IDCANCEL},    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO}, {IDRETRY, IDCANCEL},
    };
    const UINT set = type & MB_TYPEMASK;
    const std::vector<int>& buttons = set < std::size(kButtons) ? kButtons[set] : kButtons[0];
    const std::size_t defaultButton = (type & MB_DEFMASK) >> 8;
    return defaultButton < buttons.size() ? buttons[defaultButton] : buttons.front();
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    HandlerSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    MessageBoxHandler previous = std::move(slot.handler);
    slot.handler = handler ? std::move(handler) : MessageBoxHandler(ShowOnStderr);
    return previous;
}

int MessageBoxA(void* owner, const char* text, const char* caption, UINT type)
{
    MessageBoxHandler handler;
    {
        // The box runs outside the lock: a dialog may take long and may itself show a box.
        HandlerSlot& slot = Slot();
        std::lock_guard lock(slot.mutex);
        handler = slot.handler;
    }
    return handler(owner, text == nullptr ? std::string() : std::string(text),
                   caption == nullptr ? std::string("Error") : std::string(caption), type);
}
