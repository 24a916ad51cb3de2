/*
 * Splits a command line into switch names with optional values and keeps them in a map keyed by
 * the upper-cased name. HasSwitch and GetSwitchValue upper-case their argument the same way, so a
 * name matches in any case.
 */
#include "app/CommandParser.h"

#include <windows.h>
#include <shellapi.h>

#include <cwctype>
#include <string.h>

#include "base/PathUtil.h"
#include "base/WinHandle.h"

namespace {

// Upper-cases with the runtime library's current locale.
std::wstring Upper(std::wstring text) {
    if (!text.empty()) _wcsupr(&text[0]);
    return text;
}

}  // namespace

bool CCommandParser::Parse(const std::wstring& commandLine) {
    commandLine_ = commandLine;
    // Cleared so that a second Parse replaces the earlier switches instead of merging with them.
    switches_.clear();

    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(commandLine_.c_str(), &count);
    if (argv == nullptr) return false;
    // freeArgs owns the array from CommandLineToArgvW and frees it on every return below.
    win::UniqueLocal freeArgs(reinterpret_cast<HLOCAL>(argv));

    for (int i = 0; i < count; ++i) {
        std::wstring argument = argv[i];
        std::wstring key, value;
        // Only the first '=' splits: "/A=b=c" gives key "/A" and value "b=c".
        size_t equals = argument.find(L'=');
        if (equals != std::wstring::npos) {
            key = text::Trim(argument.substr(0, equals));
            value = text::Trim(argument.substr(equals + 1));
            // Strips one leading and one trailing quotation mark: "/K="x y"" gives the value x y.
            if (!value.empty() && value.front() == L'"') value.erase(0, 1);
            if (!value.empty() && value.back() == L'"') value.pop_back();
        } else {
            key = text::Trim(argument);
        }
        // A repeated key keeps its last value. An argument without '=' is stored with an empty
        // value.
        switches_[Upper(key)] = value;
    }
    return true;
}

bool CCommandParser::HasSwitch(const std::wstring& name) const {
    return switches_.count(Upper(name)) != 0;
}

bool CCommandParser::GetSwitchValue(const std::wstring& name, std::wstring& value) const {
    auto found = switches_.find(Upper(name));
    if (found == switches_.end()) return false;
    value = found->second;
    return true;
}
