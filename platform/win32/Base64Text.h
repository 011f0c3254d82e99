#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 (RFC 4648) as mail headers and directory files carry it: blanks between the digits are
// skipped and the first "=" ends the data. Gives nothing for any other character.
std::optional<std::string> DecodeBase64(std::string_view text);
