#pragma once
// The texts the road exchanges with the CDO layer: its UTF-16 against the system code page the
// log and the rules use, and a body read that never fails.

#include "platform/cdo/Cdo.h"

#include <string>
#include <string_view>

std::string ToAnsi(std::u16string_view text);
std::u16string ToWide(std::string_view text);
// The size of the text in UTF-8 (a surrogate pair's four bytes, two for each unit).
std::size_t Utf8Size(std::u16string_view text);

class CBstr;

// A body property read inside a guard: any failure gives the empty text.
std::u16string ReadBodyOrEmpty(IMessage* message, HRESULT (IMessage::*getter)(BSTR*));
// The same read into a BSTR, for a body that is only looked at: any failure leaves it empty.
void ReadBodyInto(IMessage* message, HRESULT (IMessage::*getter)(BSTR*), CBstr& text);
