/*
 * Turns the uninstall questionnaire into a fixed JSON template filled with escaped values,
 * encrypts it and hands it to the upload manager as the form item "unint_ask". CUploader keeps the
 * identity fields between calls. appver comes from SetAppPath, while modver and mid are filled on
 * the first SendAnswer that finds them empty and are then reused. The uploader passes itself as
 * the upload's callback, so its destructor must make that same manager forget it before the object
 * goes away.
 */
#include "net/Uploader.h"

#include <windows.h>

#include <cwchar>
#include <optional>
#include <utility>

#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "net/FeedbackService.h"
#include "net/Statistic.h"
#include "net/TextCodec.h"
#include "sysinfo/SystemChecks.h"

namespace {

constexpr size_t kFieldChars = 260;

// Returns empty for an empty path or when GetFixedFileVersion fails. The last character is forced
// to zero, so the copy stops inside the buffer even when the callee filled all 260 characters.
std::wstring FixedVersion(const std::wstring& path) {
    wchar_t version[kFieldChars] = {};
    if (path.empty() || !GetFixedFileVersion(path.c_str(), version, kFieldChars)) return std::wstring();
    version[kFieldChars - 1] = L'\0';
    return version;
}

std::wstring JsonEscaped(const std::wstring& text) {
    std::wstring escaped;
    escaped.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
            case L'"': escaped += L"\\\""; break;
            case L'\\': escaped += L"\\\\"; break;
            case L'\b': escaped += L"\\b"; break;
            case L'\f': escaped += L"\\f"; break;
            case L'\n': escaped += L"\\n"; break;
            case L'\r': escaped += L"\\r"; break;
            case L'\t': escaped += L"\\t"; break;
            default:
                if (c < 0x20) {
                    wchar_t unit[8];
                    swprintf(unit, 8, L"\\u%04x", static_cast<unsigned>(c));
                    escaped += unit;
                } else {
                    escaped.push_back(c);
                }
        }
    }
    return escaped;
}


}  // namespace

namespace feedback {

std::wstring BuildAnswerJson(const std::wstring& mid, const std::wstring& appver, const std::wstring& modver,
                             const std::wstring& check, const std::wstring& contact) {
    std::wstring json =
        L"{\"mid\":\"{MID}\",\t\"appver\":\"{APPVER}\", \t\"modver\":\"{MODVER}\", \t\"check\":\"{CHECK}\", "
        L"\t\"contact\":\"{CONTACT}\" \t}";
    // Each placeholder is replaced once, in this order, so a value that looks
    // like a later placeholder is never filled in itself.
    const std::pair<const wchar_t*, std::wstring> values[] = {{L"{MID}", JsonEscaped(mid)},
                                                               {L"{APPVER}", JsonEscaped(appver)},
                                                               {L"{MODVER}", JsonEscaped(modver)},
                                                               {L"{CHECK}", JsonEscaped(check)},
                                                               {L"{CONTACT}", JsonEscaped(contact)}};
    // Each search starts after the value just inserted, so a contact text containing "{CHECK}" is
    // never found by a later search. A placeholder that is not found is skipped and the search
    // position kept.
    size_t from = 0;
    for (const auto& [placeholder, value] : values) {
        size_t at = json.find(placeholder, from);
        if (at == std::wstring::npos) continue;
        json.replace(at, wcslen(placeholder), value);
        from = at + value.size();
    }
    return json;
}

// A failed encryption becomes an empty string, which SendAnswer logs and still uploads.
std::string EncryptedAnswer(const std::wstring& answerJson) {
    std::optional<std::string> encrypted = EncryptAnswer(answerJson, kAnswerKey);
    return encrypted ? *encrypted : std::string();
}

}  // namespace feedback

CUploader::CUploader(CUpLoadMgr* manager) : manager_(manager) {}

// Picks the manager the same way SendAnswer does, so the callback is forgotten on the manager that
// was given it. Once this returns, no event reaches the destroyed object.
CUploader::~CUploader() {
    CUpLoadMgr* manager = manager_ != nullptr ? manager_ : CUpLoadMgr::Instance();
    if (manager != nullptr) manager->ForgetCallback(this);
}

void CUploader::SetAppPath(const wchar_t* path) { appver_ = FixedVersion(path != nullptr ? path : L""); }

std::wstring CUploader::AnswerUrl() { return InstallStatisticsUrl(L"/inst/uninst.php?from=tapis"); }

std::wstring CUploader::AnswerJson() const {
    return feedback::BuildAnswerJson(mid_, appver_, modver_, check_, contact_);
}

bool CUploader::SendAnswer(const std::wstring& check, const std::wstring& contact) {
    check_ = check;
    contact_ = feedback::Trim(contact);
    CUpLoadMgr* manager = manager_ != nullptr ? manager_ : CUpLoadMgr::Instance();
    if (manager == nullptr) return false;
    // The load result is ignored here; a library that is not ready shows up as Upload returning
    // false.
    manager->LoadForUploader();

    // modver and mid are filled only while empty, so a second SendAnswer reuses the values found
    // by the first.
    if (modver_.empty()) modver_ = FixedVersion(path::ModulePath());
    if (mid_.empty()) {
        wchar_t mid[CStatistic::kFieldChars] = {};
        // Without a statistic instance the buffer stays zeroed and mid_ stays empty, so the next
        // call tries again.
        if (CStatistic* statistic = CStatistic::Instance()) statistic->GetMid(mid, CStatistic::kFieldChars);
        mid[CStatistic::kFieldChars - 1] = L'\0';
        mid_ = mid;
    }

    std::string answer = feedback::EncryptedAnswer(AnswerJson());
    if (answer.empty()) WriteLog(L"CUploader: answer too long to encrypt, sent empty");
    // The manager keeps this uploader as the callback until the upload's last event or until the
    // destructor calls ForgetCallback.
    return manager->Upload(AnswerUrl().c_str(), {{"unint_ask", answer}}, this);
}
