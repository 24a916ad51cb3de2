// Whether the progress window may invite the user to an online questionnaire,
// and at which address, as the feedback service says. Empty (no invitation)
// until a good reply arrives. The address is an http or https address or a
// bare host (with an optional port and path) that is opened as http; other
// schemes and local paths are refused.
#pragma once

#include <string>

#include "base/Locker.h"
#include "netlib/include/HttpInterfaces.h"
#include "net/HttpRequestSlot.h"

class CUninstallConfig final : public IHttpTaskCallback {
public:
    CUninstallConfig() = default;
    // Releases a request still running (its events stop first).
    ~CUninstallConfig() { DropRequest(); }
    CUninstallConfig(const CUninstallConfig&) = delete;
    CUninstallConfig& operator=(const CUninstallConfig&) = delete;

    // The process's instance (CSingletonT); null only when memory ran out.
    static CUninstallConfig* Instance();

    // The main window, for questionnaire partners (feedback::IsQuestionnairePartner):
    // sends the questionnaire request through the shared network library. A
    // new request replaces one still running; without a library nothing is sent.
    // The query names the versions of the product in `installDir` and of this program.
    void RequestConfig(const std::wstring& installDir);
    // The same through `manager` to `url` (tests, other services).
    void RequestConfig(IHttpManager* manager, const std::wstring& url);
    // The main window's close: releases the pending request (no event follows).
    void DropRequest();

    // Whether a request was sent and its last event has not arrived yet.
    bool RequestPending() const { return request_.Pending(); }
    // A copy of the questionnaire address; empty when none was offered.
    std::wstring GetQuestionnaireUrl() const;

    // The questionnaire request's events (library thread).
    void OnTaskEvent(IHttpTask* task, const HttpTaskEvent* event) override;

    // The questionnaire address for a given query.
    static std::wstring ConfigUrl(const std::wstring& query);
    // Reads a reply: true and the address for {"errno":0,"data":{"uninstall_questionnaire":
    // {"status":"1","url":"http://..."}}}; false for anything else, including a
    // zero status and an address that AcceptableQuestionnaireUrl refuses (logged).
    static bool ParseConfigReply(const char* body, size_t length, std::wstring& url);
    // At most kMaxUrlChars long, without blanks or control characters, and
    // either an absolute http or https address with a host, or a bare host
    // ("survey.example.com/q", "host:8080/q") without a scheme. Other schemes
    // ("file:", "javascript:") and local paths ("C:\x", "\\server\x", "/x")
    // are refused.
    static bool AcceptableQuestionnaireUrl(const std::wstring& url);
    // The address the browser is given: "http://" put in front of an address
    // that does not start with "http://" or "https://"; empty for an address
    // that AcceptableQuestionnaireUrl refuses.
    static std::wstring AddressToOpen(const std::wstring& url);

    static constexpr size_t kMaxUrlChars = 2048;

private:
    mutable _BaseModule::CCriticalSection lock_;
    HttpRequestSlot request_;
    std::wstring questionnaireUrl_;
};
