/*
 * Builds and starts the feedback service's form POSTs and reads their JSON replies. Every sender
 * goes through StartPost, which creates a task, sets the callback, lets a lambda add the fields,
 * records the task in the caller's slot and then starts it. The slot is emptied again when the
 * start fails. Replies are read in layers: ParseCompleted accepts only completed events,
 * ReadCommonReply takes errno and msg, and ReadBeansReply adds the data texts.
 */
#include "net/FeedbackRequests.h"

#include <windows.h>

#include "base/PathUtil.h"
#include "net/FeedbackService.h"
#include "net/JsonMembers.h"
#include "net/Statistic.h"

namespace feedback {

namespace {

// The value is an owned narrow string, so the converted text lives until AddField has read it.
struct NarrowField {
    const char* name;
    std::string value;
};

std::string Ansi(const std::wstring& text) { return text::ToCodePage(text, CP_ACP); }

// The request pattern: new task, callback, fields, POST. Null when not started.
// The task is in the slot before it starts, so even an immediate last event is
// recognised as the caller's own.
template <typename AddFields>
bool StartPost(IHttpManager* manager, IHttpTaskCallback* callback, HttpRequestSlot& slot, const wchar_t* path,
               AddFields addFields) {
    // A failed task creation returns false before the slot is touched, leaving the slot's earlier
    // request in place.
    HttpTaskPtr task = NewHttpTask(manager);
    if (!task) return false;
    task->SetCallback(callback);
    addFields(*task);
    std::wstring url = FeedbackServiceUrl(path);
    slot.Set(task);
    if (!task->StartRequest(kHttpPostForm, url.c_str())) {
        slot.Drop();  // nothing was sent and no event follows
        return false;
    }
    return true;
}

bool PostAnsiFields(IHttpManager* manager, IHttpTaskCallback* callback, HttpRequestSlot& slot, const wchar_t* path,
                    const std::vector<NarrowField>& fields) {
    // The lambda captures fields by reference and runs inside StartPost, before the call returns.
    return StartPost(manager, callback, slot, path, [&](IHttpTask& task) {
        for (const NarrowField& field : fields) task.AddField(field.name, field.value.c_str());
    });
}

}  // namespace

// Positions are 1-based and unchecked boxes leave no gap. For example, {false,true,true} with ','
// gives "2,3". An empty or all-false vector gives an empty string.
std::wstring JoinCheckedReasons(const std::vector<bool>& checked, wchar_t separator) {
    std::wstring joined;
    for (size_t i = 0; i < checked.size(); ++i) {
        if (!checked[i]) continue;
        if (!joined.empty()) joined.push_back(separator);
        joined += std::to_wstring(i + 1);
    }
    return joined;
}

UninstallReasonFields MakeUninstallReasonFields(const std::wstring& reasons, const std::wstring& suggestion,
                                                const std::wstring& installDir) {
    UninstallReasonFields fields;
    fields.reason = reasons;
    fields.suggest = Trim(suggestion);
    // The early return leaves appver, modever and mid empty.
    if (!HasUninstallReason(fields)) return fields;  // nothing to send: skip the look-ups
    fields.appver = VersionText(ProductProgram(installDir));
    fields.modever = VersionText(path::ModulePath());
    // The buffer starts zeroed, so it stays empty without a statistics instance. The last
    // character is forced to a terminator even if GetMid fills the buffer.
    wchar_t mid[CStatistic::kFieldChars] = {};
    if (CStatistic* statistic = CStatistic::Instance()) statistic->GetMid(mid, CStatistic::kFieldChars);
    mid[CStatistic::kFieldChars - 1] = L'\0';
    fields.mid = mid;
    return fields;
}

bool HasUninstallReason(const UninstallReasonFields& fields) { return !fields.reason.empty() || !fields.suggest.empty(); }

bool SendUninstallReason(IHttpManager* manager, IHttpTaskCallback* callback, HttpRequestSlot& slot,
                         const UninstallReasonFields& fields) {
    // Converted before the lambda so the UTF-8 bytes outlive the AddField call.
    std::string suggest = text::ToUtf8(fields.suggest);
    return StartPost(manager, callback, slot, kAddUninstallReasonPath, [&](IHttpTask& task) {
        task.AddFieldW(L"reason", fields.reason.c_str());
        task.AddField("suggest", suggest.c_str());
        task.AddFieldW(L"appver", fields.appver.c_str());
        task.AddFieldW(L"modever", fields.modever.c_str());
        task.AddFieldW(L"mid", fields.mid.c_str());
    });
}

bool SendSmsCode(IHttpManager* manager, IHttpTaskCallback* callback, HttpRequestSlot& slot,
                 const std::wstring& phone) {
    return PostAnsiFields(manager, callback, slot, kSendSmsCodePath, {{"phone", Ansi(phone)}});
}

bool SendGetBeans(IHttpManager* manager, IHttpTaskCallback* callback, HttpRequestSlot& slot,
                  const std::wstring& phone, const std::wstring& code) {
    return PostAnsiFields(manager, callback, slot, kGetBeansPath, {{"phone", Ansi(phone)}, {"code", Ansi(code)}});
}

bool SendAddFeedback(IHttpManager* manager, IHttpTaskCallback* callback, HttpRequestSlot& slot,
                     const ContactFields& fields) {
    // All four fields go out in this order, empty ones included.
    return PostAnsiFields(manager, callback, slot, kAddFeedbackPath,
                          {{"phone", Ansi(fields.phone)},
                           {"weixin", Ansi(fields.weixin)},
                           {"qq", Ansi(fields.qq)},
                           {"email", Ansi(fields.email)}});
}

namespace {

// errno defaults to 1, so a reply without it counts as a failure. msg is cut to kMaxMessageChars
// characters.
FeedbackReply ReadCommonReply(const cJSON* root) {
    FeedbackReply reply;
    if (root == nullptr || !cJSON_IsObject(root)) return reply;
    reply.parsed = true;
    reply.errorCode = JsonInt(root, "errno", 1);
    reply.message = JsonStringW(root, "msg");
    if (reply.message.size() > kMaxMessageChars) reply.message.resize(kMaxMessageChars);
    return reply;
}

// A null event or any status other than completed yields null, and the reply then stays unparsed.
JsonPtr ParseCompleted(const HttpTaskEvent* event) {
    if (event == nullptr || event->status != kHttpTaskCompleted) return nullptr;
    return ParseJsonReply(event->body, event->bodyLength);
}

}  // namespace

FeedbackReply ReadFeedbackReply(const HttpTaskEvent* event) {
    JsonPtr root = ParseCompleted(event);
    return ReadCommonReply(root.get());
}

BeansReply ReadBeansReply(const HttpTaskEvent* event) {
    JsonPtr root = ParseCompleted(event);
    BeansReply beans;
    beans.reply = ReadCommonReply(root.get());
    if (!beans.reply.parsed) return beans;
    // data points into the tree owned by root, so both texts are copied into std::string before
    // root is freed at return.
    const cJSON* data = cJSON_GetObjectItem(root.get(), "data");
    beans.hasData = data != nullptr;
    beans.openidEncryptSelf = JsonString(data, "openid_encrypt_self", "");
    beans.openkey = JsonString(data, "openkey", "");
    return beans;
}

}  // namespace feedback
