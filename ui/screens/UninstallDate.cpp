/*
 * Formats, parses and compares the install date text, kept as "YYYY-MM-DD hh:mm:ss", and
 * percent-escapes it for a query string. Parse accepts only real calendar dates and times within
 * SYSTEMTIME's year range. DaysSinceInstall subtracts plain day counts, so clock time and time
 * zone never matter. Bad or empty input gives 0 days or an empty escape.
 */
#include "ui/screens/UninstallDate.h"

#include <cstdio>
#include <string>

namespace uninstall_date {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // kDays is indexed month - 1, so callers must keep month between 1 and 12, which IsRealDate
    // checks before calling.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsRealDate(int year, int month, int day) {
    // 1601 to 30827 is the year range a SYSTEMTIME accepts.
    return year >= 1601 && year <= 30827 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// The calendar date as a count of days (proleptic Gregorian): only the date
// fields count, so no time zone or daylight saving applies.
long long DayNumber(const SYSTEMTIME& time) {
    long long year = time.wYear, month = time.wMonth, day = time.wDay;
    if (month <= 2) {
        year -= 1;
        month += 12;
    }
    // Counting years from March puts a leap day at the end of a year; the month term gives days
    // since March 1, e.g. month 14 (February) adds (153 * 11 + 2) / 5 = 337.
    return 365 * year + year / 4 - year / 100 + year / 400 + (153 * (month - 3) + 2) / 5 + day;
}

}  // namespace

std::wstring Format(const SYSTEMTIME& time) {
    wchar_t text[64];
    // Fixed-width fields give 19 characters for valid times; the explicit terminator covers
    // truncation.
    _snwprintf(text, 64, L"%04d-%02d-%02d %02d:%02d:%02d", time.wYear, time.wMonth, time.wDay, time.wHour,
               time.wMinute, time.wSecond);
    text[63] = L'\0';
    return text;
}

bool Parse(const std::wstring& text, SYSTEMTIME* time) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // All six fields must be read; "%d" also accepts signs and blanks, so the range checks that
    // follow do the validation.
    if (swscanf(text.c_str(), L"%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6) return false;
    if (!IsRealDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return false;
    SYSTEMTIME parsed = {};
    parsed.wYear = static_cast<WORD>(year);
    parsed.wMonth = static_cast<WORD>(month);
    parsed.wDay = static_cast<WORD>(day);
    parsed.wHour = static_cast<WORD>(hour);
    parsed.wMinute = static_cast<WORD>(minute);
    parsed.wSecond = static_cast<WORD>(second);
    *time = parsed;
    return true;
}

int DaysSinceInstall(const std::wstring& installDate, const SYSTEMTIME& today) {
    SYSTEMTIME installed;
    // An empty or unreadable install date gives 0, as does an impossible today; an install date
    // later than today gives a negative count.
    if (installDate.empty() || !Parse(installDate, &installed)) return 0;
    if (!IsRealDate(today.wYear, today.wMonth, today.wDay)) return 0;
    return static_cast<int>(DayNumber(today) - DayNumber(installed));
}

std::wstring EscapeForQuery(const std::wstring& installDate) {
    std::string utf8;
    // Conversion to UTF-8 happens first, so each escape stands for one UTF-8 byte; a failed
    // conversion leaves the text empty.
    if (!installDate.empty()) {
        int length = ::WideCharToMultiByte(CP_UTF8, 0, installDate.c_str(), static_cast<int>(installDate.size()),
                                           nullptr, 0, nullptr, nullptr);
        if (length > 0) {
            utf8.resize(static_cast<size_t>(length));
            ::WideCharToMultiByte(CP_UTF8, 0, installDate.c_str(), static_cast<int>(installDate.size()), &utf8[0],
                                  length, nullptr, nullptr);
        }
    }
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring escaped;
    for (unsigned char byte : utf8) {
        bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                     byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == ':';
        size_t needed = plain ? 1 : 3;
        // Stops before an entry would pass kMaxEscapedChars, so the output never ends with a
        // partial "%XX"; e.g. a blank becomes "%20", while ':' stays plain.
        if (escaped.size() + needed > kMaxEscapedChars) break;
        if (plain) {
            escaped += static_cast<wchar_t>(byte);
        } else {
            escaped += L'%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0F];
        }
    }
    return escaped;
}

}  // namespace uninstall_date
