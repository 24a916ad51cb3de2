#include "ui/screens/MobileNumber.h"

#include <regex>

bool IsMobileNumber(const std::wstring& text) {
    // [0-9] rather than \d: a locale's digit class may take other scripts' digits.
    static const std::wregex kPattern(L"^1(3[0-9]|47|5([0-3]|[5-9])|8(0|2|[5-9]))[0-9]{8}$",
                                      std::regex_constants::ECMAScript);
    return std::regex_match(text, kPattern);
}
