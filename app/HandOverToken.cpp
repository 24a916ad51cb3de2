/*
 * Makes and checks the hand-over token. A fixed text is encrypted with the machine identifier as
 * key, and a token verifies when it decrypts to that text, ignoring case. The overloads without a
 * key fetch the identifier through GetMid on each call. MaskHandOverToken walks the command line
 * one character at a time and copies it unchanged. Where the "/CHK=" prefix starts an argument, it
 * keeps the prefix and puts an ellipsis in place of the value.
 */
#include "app/HandOverToken.h"

#include <cwctype>

#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "net/TextCodec.h"
#include "sysinfo/MachineId.h"

namespace {

const wchar_t kHandOverText[] = L"hushnow";

std::wstring MachineKey() {
    // Zero-filled, so a GetMid that writes nothing leaves an empty key, which both Make and Verify
    // treat as failure.
    wchar_t mid[MAX_PATH] = {};
    GetMid(mid, MAX_PATH);
    return mid;
}

}  // namespace

std::wstring MakeHandOverToken(const std::wstring& key) {
    if (key.empty()) return std::wstring();
    return EncryptTextW(kHandOverText, key);
}

bool VerifyHandOverToken(const std::wstring& token, const std::wstring& key) {
    // An empty key or token fails at once, so a machine without an identifier never accepts a
    // token.
    if (token.empty() || key.empty()) return false;
    return text::EqualsNoCase(DecryptTextW(token, key), kHandOverText);
}

std::wstring MakeHandOverToken() { return MakeHandOverToken(MachineKey()); }
bool VerifyHandOverToken(const std::wstring& token) { return VerifyHandOverToken(token, MachineKey()); }

std::wstring MaskHandOverToken(const std::wstring& commandLine) {
    const std::wstring prefix = std::wstring(product::kHandOverSwitch) + L"=";
    std::wstring masked;
    size_t i = 0;
    while (i < commandLine.size()) {
        // The prefix counts only at the start of the text, after a blank, or after a quotation
        // mark, so "X/CHK=" inside another argument is copied as it is.
        bool argumentStart = i == 0 || std::iswspace(commandLine[i - 1]) || commandLine[i - 1] == L'"';
        if (!argumentStart || commandLine.size() - i < prefix.size() ||
            !text::EqualsNoCase(commandLine.substr(i, prefix.size()), prefix)) {
            masked.push_back(commandLine[i++]);
            continue;
        }
        masked.append(commandLine, i, prefix.size());
        i += prefix.size();
        // The value runs to the end of its argument: to the next blank outside
        // quotation marks.
        bool quoted = i > prefix.size() && commandLine[i - prefix.size() - 1] == L'"';
        // Example: `/CHK="a b" /S`: the first quote makes quoted true, the blank inside is
        // skipped, the closing quote makes it false, and the next blank stops the loop, giving
        // `/CHK=… /S`.
        while (i < commandLine.size() && (quoted || !std::iswspace(commandLine[i]))) {
            if (commandLine[i] == L'"') quoted = !quoted;
            ++i;
        }
        masked += L"\u2026";
    }
    return masked;
}
