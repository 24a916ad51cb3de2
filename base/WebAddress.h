// Opening a web address in the browser. The program runs elevated, and the
// shell would look the browser up in a merged view where the user's own
// registry (writable without administrator rights) may name any program for
// "http": an elevated process therefore asks only the machine's registration
// (HKLM\SOFTWARE\Classes\<scheme>) which program opens the address.
#pragma once

#include <string>

namespace web {

// True for an absolute http or https address (scheme in any case).
bool IsWebAddress(const std::wstring& address);

// Opens an http or https address with the verb "open" in a normal window;
// anything else is refused and logged. True when the shell started it.
bool OpenWebAddress(const std::wstring& address);

}  // namespace web
