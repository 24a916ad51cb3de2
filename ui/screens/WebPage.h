// Opening a web page in the user's default browser. Only an absolute http or
// https address is ever opened: anything else could name a program or a file.
// The page opens through the desktop's shell, so the browser starts with the
// user's own rights, never with the uninstaller's elevated ones.
#pragma once

#include <string>

// Opens `url` ("open", shown normally) when it is an acceptable web address;
// false when it is refused or could not be opened.
bool OpenWebPage(const std::wstring& url);

// The shell call behind OpenWebPage, replaceable for tests (a browser cannot
// be started under test); returns what it replaced.
using WebPageOpener = bool (*)(const std::wstring& url);
WebPageOpener SetWebPageOpener(WebPageOpener opener);
