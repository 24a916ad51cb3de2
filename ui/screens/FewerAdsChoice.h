// What the main window records when the user picks "too many advertisements"
// and opens its remedy: the product then shows no more advertisement pop-ups.
#pragma once

// Writes, for the current user, the local time as "fbdata" (REG_SZ, in the form
// of uninstall_date::Format) under the product's key and 0 as "show"
// (REG_DWORD) under the advertisement pop-ups' key. True when both were written.
bool RecordFewerAdsChoice();
