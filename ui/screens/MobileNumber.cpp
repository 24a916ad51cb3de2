#include "ui/screens/MobileNumber.h"

namespace {

// ASCII digits only: a locale's digit class may take other scripts' digits.
bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The network prefixes after the leading "1": 3x, 47, 50-53, 55-59, 80, 82, 85-89.
bool IsMobilePrefix(wchar_t first, wchar_t second) {
    switch (first) {
        case L'3': return true;
        case L'4': return second == L'7';
        case L'5': return second != L'4';
        case L'8': return second == L'0' || second == L'2' || second >= L'5';
        default: return false;
    }
}

}  // namespace

bool IsMobileNumber(const std::wstring& text) {
    // Written out rather than as a regular expression: the standard library's
    // one would add more to the program than everything else on this screen.
    if (text.size() != 11 || text[0] != L'1') return false;
    for (wchar_t c : text)
        if (!IsAsciiDigit(c)) return false;
    return IsMobilePrefix(text[1], text[2]);
}
