// A new folder that only administrators and the system may change. What the
// elevated program writes into a folder an unprivileged user can write (the
// temporary directory) goes into one of these, so nobody can plant a link in
// it or swap what it holds.
#pragma once

#include <string>

// Creates `folder`, which must not exist yet (an existing name, which could be
// a planted link, is refused). False when it was not created.
bool CreateAdminOnlyFolder(const std::wstring& folder);

// The security descriptor (SDDL) given to such folders.
const wchar_t* AdminOnlyFolderSecurity();
