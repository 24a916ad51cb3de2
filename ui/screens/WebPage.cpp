#include "ui/screens/WebPage.h"

#include <windows.h>
#include <shellapi.h>

#include "base/SmartLogger.h"
#include "net/UninstallConfig.h"

namespace {

bool ShellOpen(const std::wstring& url) {
    // ShellExecuteW reports success with a value above 32.
    HINSTANCE result = ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

WebPageOpener g_opener = &ShellOpen;

}  // namespace

bool OpenWebPage(const std::wstring& url) {
    // The one rule for every address the program opens (the questionnaire's too).
    if (!CUninstallConfig::AcceptableQuestionnaireUrl(url)) {
        WriteLog(L"web page refused: not an http or https address");
        return false;
    }
    return g_opener(url);
}

WebPageOpener SetWebPageOpener(WebPageOpener opener) {
    WebPageOpener previous = g_opener;
    g_opener = opener ? opener : &ShellOpen;
    return previous;
}
