// The contact window inside QuestionFeedbackWnd: up to four ways to reach the
// user (phone, WeChat, QQ, e-mail) sent to the feedback service with "提交".
// At least one is needed, and a phone number given must be a mobile number;
// the host is told when the service accepted the request. Refusals show in red.
#pragma once

#include <atomic>
#include <string>

#include "net/FeedbackRequests.h"
#include "net/HttpRequestSlot.h"
#include "ui/screens/InputWndBase.h"

class QuestionInputWnd final : public CInputWndBase<QuestionInputWnd> {
public:
    enum : int {
        kPhoneFrameId = 202,
        kWeixinFrameId = 203,
        kQqFrameId = 204,
        kEmailFrameId = 205,
        kSubmitId = 206,
        kTipId = 207,
    };
    static constexpr int kMaxPhoneChars = 15;
    static constexpr int kMaxContactChars = 200;

    ~QuestionInputWnd() override;

    BEGIN_MSG_MAP(QuestionInputWnd)
        CHAIN_MSG_MAP(InputBase)
        COMMAND_RANGE_HANDLER(kPhoneFrameId, kEmailFrameId, OnFrame)
        COMMAND_ID_HANDLER(kSubmitId, OnSubmit)
    END_MSG_MAP()

    void OnLayerCreate() override;
    void OnLayerDestroy() override;
    void DrawBackground(HDC dc, const RECT& client) override;

    // The service's reply (network library thread).
    void OnTaskEvent(IHttpTask* task, const HttpTaskEvent* event) override;

    CEditEx& PhoneEdit() { return edits_[0]; }
    CEditEx& WeixinEdit() { return edits_[1]; }
    CEditEx& QqEdit() { return edits_[2]; }
    CEditEx& EmailEdit() { return edits_[3]; }
    // Whether the request waits for its reply; how many replies were handled
    // (their changes to the window are posted to it by then).
    bool RequestPending() const { return feedbackRequest_.Pending(); }
    int RepliesHandled() const { return repliesHandled_; }

private:
    LRESULT OnFrame(WORD, WORD id, HWND, bool&);
    LRESULT OnSubmit(WORD, WORD, HWND, bool&);
    void DropRequest() { feedbackRequest_.Drop(); }

    // Phone, WeChat, QQ, e-mail: the order of the frames 202 to 205.
    CEditEx edits_[4];
    HttpRequestSlot feedbackRequest_;
    std::atomic<int> repliesHandled_{0};
};
