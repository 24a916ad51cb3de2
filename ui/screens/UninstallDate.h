// The dates of the end of a removal: the time written as "unistdate", the
// whole days since the installation (calendar dates only) and the install
// date as it goes into the "uninstall_2" report.
#pragma once

#include <windows.h>

#include <string>

namespace uninstall_date {

// "%04d-%02d-%02d %02d:%02d:%02d": the form of "InstallDate" and "unistdate".
std::wstring Format(const SYSTEMTIME& time);

// Reads that form; false unless all six fields are there and make a real date
// and time of day.
bool Parse(const std::wstring& text, SYSTEMTIME* time);

// Whole days from the installation's calendar date to `today`'s; 0 when the
// install date is empty or does not parse. Only the dates count: an install
// at 23:59:59 the day before is 1 day ago, whatever the clock or daylight
// saving did in between.
int DaysSinceInstall(const std::wstring& installDate, const SYSTEMTIME& today);

// The install date for a query value: UTF-8, percent-encoded except letters,
// digits, "-", ".", "_", "~" and ":" (the space becomes %20, "&" and "=" can
// never add parameters), at most kMaxEscapedChars characters (never cutting an
// escape in half).
std::wstring EscapeForQuery(const std::wstring& installDate);
constexpr size_t kMaxEscapedChars = 2600;

}  // namespace uninstall_date
