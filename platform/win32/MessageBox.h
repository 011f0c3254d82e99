#pragma once
// Message boxes. There is no desktop here, so the box is shown by a replaceable handler: by
// default the caption and the text go to stderr and the answer is the default button; the
// configuration interface installs a Qt dialog, tests a recorder.

#include "platform/win32/WinTypes.h"

#include <functional>
#include <string>

// Buttons.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
// Icons.
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0xF0;
// Default button (first when none is named).
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFMASK = 0xF00;
constexpr UINT MB_TOPMOST = 0x40000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The answer a box of this style gives when its default button is pressed.
int DefaultMessageBoxAnswer(UINT type);

// A handler shows the box and returns the button pressed (IDOK, ...). owner is the owner window
// as the caller gave it (nullptr for none); text and caption are never nullptr.
using MessageBoxHandler =
    std::function<int(void* owner, const std::string& text, const std::string& caption, UINT type)>;

// Installs the handler for the process and returns the one before; an empty handler restores
// the default.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows a message box through the installed handler. A nullptr caption is "Error", as Windows
// titles a box without one; a nullptr text is empty.
int MessageBoxA(void* owner, const char* text, const char* caption, UINT type);
