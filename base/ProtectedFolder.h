// Folders that only administrators and the system may change, protected from
// the moment they exist: an elevated program that runs or loads files from such
// a folder knows that no unelevated process put them there or swapped them.
#pragma once

#include <string>

#include "base/WinHandle.h"

namespace win {

// Full control for SYSTEM and Administrators, inherited by everything made
// inside; nothing inherited from the parent folder; no entry for anyone else.
extern const wchar_t kAdminOnlySecurity[];

// Creates `path` (its parent must exist) with kAdminOnlySecurity given at
// creation. False when creation fails, also when something of that name exists
// already: a folder that someone else made is never taken over.
bool CreateAdminOnlyFolder(const std::wstring& path);

// Opens a folder so that, while the handle lives, others may still read and
// write inside it but can neither rename nor delete the folder itself.
UniqueFile PinFolder(const std::wstring& path);

}  // namespace win
