// Opening a web address in the user's browser. Only an absolute http or https
// address is ever opened: anything else could name a program or a file.
//
// The program runs elevated, and the browser an address opens is the user's
// to choose (and to change without any rights). So the address is handed to
// the desktop's shell, which opens it with the user's own rights. Where no
// desktop shell answers, an elevated process asks only the machine's
// registration (HKLM\SOFTWARE\Classes\<scheme>) which program opens it,
// never the user's writable view.
#pragma once

#include <string>

namespace web {

// True for an absolute http or https address (scheme in any case).
bool IsWebAddress(const std::wstring& address);

// Opens an http or https address with the verb "open" in a normal window;
// anything else is refused and logged. True when it was handed on.
bool OpenWebAddress(const std::wstring& address);

// What opens an accepted address, replaceable for tests (a browser cannot be
// started under test); returns what it replaced (null restores the real one).
using Opener = bool (*)(const std::wstring& address);
Opener SetOpener(Opener opener);

}  // namespace web
