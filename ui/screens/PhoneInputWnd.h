// The phone window inside DynFeedbackWnd: a mobile number and an SMS code
// claim free wallpaper beans. "获取验证码" asks the service for a code and
// counts 60 seconds down before it can be asked again; "领取壁纸豆" claims the
// beans. On success an auto-login token for the product is saved in the
// per-user config.set (unless one is there already) and the host is told,
// with whether a token was saved. Service refusals show in red.
#pragma once

#include <atomic>
#include <string>

#include "net/FeedbackRequests.h"
#include "net/HttpRequestSlot.h"
#include "ui/screens/InputWndBase.h"

class CLayerButtonCtrl;
class CLayerLabelCtrl;

class PhoneInputWnd final : public CInputWndBase<PhoneInputWnd> {
public:
    enum : int {
        kPhoneFrameId = 202,
        kCodeFrameId = 203,
        kSendCodeId = 204,
        kClaimId = 205,
        kTipId = 206,
        kCountdownId = 207,
    };
    static constexpr UINT kCountdownTimer = 207;
    static constexpr int kCountdownSeconds = 60;
    static constexpr int kMaxPhoneChars = 15;
    static constexpr int kMaxCodeChars = 15;

    ~PhoneInputWnd() override;

    BEGIN_MSG_MAP(PhoneInputWnd)
        CHAIN_MSG_MAP(InputBase)
        COMMAND_ID_HANDLER(kPhoneFrameId, OnPhoneFrame)
        COMMAND_ID_HANDLER(kCodeFrameId, OnCodeFrame)
        COMMAND_ID_HANDLER(kSendCodeId, OnSendCode)
        COMMAND_ID_HANDLER(kClaimId, OnClaim)
    END_MSG_MAP()

    void OnLayerCreate() override;
    void OnLayerDestroy() override;
    void OnLayerTimer(UINT id) override;
    void OnLayerLButtonDown(UINT flags, int x, int y) override;
    // White, alpha 254.
    void DrawBackground(HDC dc, const RECT& client) override;

    // The service's replies (network library thread).
    void OnTaskEvent(IHttpTask* task, const HttpTaskEvent* event) override;

    CEditEx& PhoneEdit() { return phoneEdit_; }
    CEditEx& CodeEdit() { return codeEdit_; }
    int CountdownSeconds() const { return seconds_; }
    // Whether a request waits for its reply; how many replies were handled
    // (their changes to the window are posted to it by then).
    bool RequestPending() const { return smsCodeRequest_.Pending() || beansRequest_.Pending(); }
    int RepliesHandled() const { return repliesHandled_; }

private:
    LRESULT OnPhoneFrame(WORD, WORD, HWND, bool&);
    LRESULT OnCodeFrame(WORD, WORD, HWND, bool&);
    LRESULT OnSendCode(WORD, WORD, HWND, bool&);
    LRESULT OnClaim(WORD, WORD, HWND, bool&);
    void OnBeansReply(const feedback::BeansReply& beans);
    // Saves the auto-login token of a successful claim; true when one was saved.
    bool ParseData(const feedback::BeansReply& beans);
    void DropRequests();

    CEditEx phoneEdit_;
    CEditEx codeEdit_;
    HttpRequestSlot smsCodeRequest_;
    HttpRequestSlot beansRequest_;
    int seconds_ = kCountdownSeconds;
    CLayerButtonCtrl* sendCode_ = nullptr;
    CLayerLabelCtrl* countdown_ = nullptr;
    std::atomic<int> repliesHandled_{0};
};
