/*
 * Builds the addresses and the client query used with the feedback and install-statistics
 * endpoints. CurrentClientQuery gathers three values: the version of the product program in the
 * install folder, the version of the running module, and the trimmed partner id from the per-user
 * registry key. It percent-encodes each value into the fixed appver/modver/pid query.
 * LeadingNumber parses numeric text, and IsQuestionnairePartner selects a setting by partner id.
 */
#include "net/FeedbackService.h"

#include <climits>

#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "base/Registry.h"
#include "net/ServiceHosts.h"
#include "sysinfo/SystemChecks.h"

std::wstring FeedbackServiceUrl(const std::wstring& pathAndQuery) {
    return std::wstring(LUMORA_FEEDBACK_BASE) + pathAndQuery;
}

std::wstring InstallStatisticsUrl(const std::wstring& pathAndQuery) {
    return std::wstring(LUMORA_INSTALL_STATISTICS_BASE) + pathAndQuery;
}

namespace feedback {

namespace {

// Character limit passed to the registry read of the partner id.
constexpr size_t kPartnerIdChars = 260;

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f' || c == 0x3000;
}

bool IsUnreserved(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'.' || c == L'_' || c == L'~';
}

}  // namespace

std::wstring ProductProgram(const std::wstring& installDir) {
    // An empty folder gives an empty path, which VersionText turns into an empty version without
    // any file lookup.
    if (installDir.empty()) return std::wstring();
    return path::Join(installDir, product::kMainExecutable);
}

std::wstring VersionText(const std::wstring& path) {
    std::wstring text;
    if (path.empty() || !GetFileVersionText(path.c_str(), text)) return std::wstring();
    return text;
}

std::wstring ReadPartnerId() {
    return Trim(registry::ReadString(HKEY_CURRENT_USER, product::kProductUserKey, product::kPartnerIdValue,
                                     kPartnerIdChars));
}

bool IsQuestionnairePartner(const std::wstring& partnerId) {
    std::wstring lower = partnerId;
    for (wchar_t& c : lower) {
        // Only ASCII letters are lowered, so only ASCII case variants of the marker match.
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return lower.find(L"ruvuviz") != std::wstring::npos;
}

std::wstring Trim(const std::wstring& text) { return text::Trim(text); }

std::wstring QueryValue(const std::wstring& value) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring encoded;
    std::string utf8 = text::ToUtf8(value);
    for (unsigned char byte : utf8) {
        // Every byte of a multi-byte UTF-8 sequence is at least 0x80 and is encoded. For example,
        // "é" (C3 A9) becomes "%C3%A9" and a space becomes "%20".
        if (byte < 0x80 && IsUnreserved(static_cast<wchar_t>(byte))) {
            encoded.push_back(static_cast<wchar_t>(byte));
        } else {
            encoded.push_back(L'%');
            // High nibble first, then low nibble, in uppercase hex.
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0x0F]);
        }
    }
    return encoded;
}

std::wstring ClientQuery(const std::wstring& appver, const std::wstring& modver, const std::wstring& pid) {
    return L"appver=" + QueryValue(appver) + L"&modver=" + QueryValue(modver) + L"&pid=" + QueryValue(pid);
}

std::wstring CurrentClientQuery(const std::wstring& installDir) {
    return ClientQuery(VersionText(ProductProgram(installDir)), VersionText(path::ModulePath()), ReadPartnerId());
}

int LeadingNumber(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    // Only one sign is taken. For example, "  -42abc" skips the blanks, sets negative, reads 42,
    // stops at 'a' and gives -42.
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Capping at INT_MAX+1 keeps long digit runs from overflowing long long. It also lets
        // "-2147483648" negate exactly to INT_MIN, while "+2147483648" is clamped to INT_MAX
        // below.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace feedback
