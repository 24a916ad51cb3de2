// What the main window records when the user picks "too many advertisements"
// and opens its remedy: the product then shows no more advertisement pop-ups.
#pragma once

#include <windows.h>

#include <string>

// Writes, for the current user, the local time as "fbdata" (REG_SZ) under the
// product's key and 0 as "show" (REG_DWORD) under the advertisement pop-ups'
// key. True when both values were written.
bool RecordFewerAdsChoice();

// "%04d-%02d-%02d %02d:%02d:%02d" of a local time, as "fbdata" holds it.
std::wstring FewerAdsDateText(const SYSTEMTIME& localTime);
