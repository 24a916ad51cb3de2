// Which phone numbers the contact form accepts: mainland mobile numbers of 11
// digits whose prefix belongs to a mobile network (13x, 147, 150-153,
// 155-159, 180, 182, 185-189).
#pragma once

#include <string>

// The whole text matches ^1(3\d|47|5([0-3]|[5-9])|8(0|2|[5-9]))\d{8}$, where
// \d is one of the ASCII digits 0-9.
bool IsMobileNumber(const std::wstring& text);
