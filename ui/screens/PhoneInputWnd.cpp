/*
 * Runs the phone form. OnLayerCreate lays out a white, skinned page with two clickable frames
 * whose edit boxes appear on demand, a hidden red tip, the code button with a countdown label on
 * the same spot, and the claim button. The code and claim buttons each send a request through
 * their own slot. OnTaskEvent takes a slot's finished reply and shows refusals in the tip. It
 * passes a successful claim to OnBeansReply and ParseData, which save the login and tell the host.
 * The countdown timer swaps the code button for its label until seconds_ runs out.
 */
#include "ui/screens/PhoneInputWnd.h"

#include <cwchar>

#include "base/PathUtil.h"
#include "base/SmartLogger.h"
#include "net/NetLibrary.h"
#include "net/TextCodec.h"
#include "ui/screens/LoginConfig.h"
#include "ui/screens/ScreenReport.h"
#include "ui/toolkit/LayerButtonCtrl.h"
#include "ui/toolkit/LayerControlGroup.h"
#include "ui/toolkit/LayerImageCtrl.h"
#include "ui/toolkit/LayerLabelCtrl.h"
#include "ui/toolkit/ResManager.h"
#include "ui/toolkit/SkinTable.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
// COLORREF keeps red in its low byte, so 0x0000FF is pure red.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kLinkBlue = 0xFFC44C;
// The phone frame's own box, 130,130 to 408,170, the same one the kPhoneFrameId button covers;
// OnLayerLButtonDown tests clicks against it.
constexpr RECT kPhoneFrame = {130, 130, 130 + 278, 130 + 40};

}  // namespace

PhoneInputWnd::~PhoneInputWnd() {
    // Both requests are dropped before the window goes, so no reply is delivered to a window being
    // torn down.
    DropRequests();
    DestroyWnd();
}

void PhoneInputWnd::DropRequests() {
    // Afterwards no reply of either request reaches this window.
    smsCodeRequest_.Drop();
    beansRequest_.Drop();
}

void PhoneInputWnd::DrawBackground(HDC dc, const RECT& client) { FillLayerRect(dc, client, kWhite); }

void PhoneInputWnd::OnLayerCreate() {
    RECT client = {0, 0, 0, 0};
    ::GetClientRect(GetHwnd(), &client);
    // Decorative controls take ids from 1000 upward, clear of the form's ids 202 to 207.
    int id = 1000;
    AddControl<CLayerControlGroup>(id++, 0, 0, client.right, client.bottom)->SetBackgroundColor(kWhite, false);
    AddControl<CLayerImageCtrl>(id++, 0, 0, client.right, client.bottom)->SetImage(SkinImage(319), false);
    // The frames are bare buttons: a click sends the frame's id, and its handler shows the edit
    // box inside it.
    AddControl<CLayerButtonCtrl>(kPhoneFrameId, 130, 130, 278, 40)->SetFormat(0);
    AddControl<CLayerButtonCtrl>(kCodeFrameId, 130, 190, 278, 40)->SetFormat(0);
    input_window::CreateEdit(phoneEdit_, GetHwnd(), RECT{155, 142, 400, 167}, kMaxPhoneChars);
    input_window::CreateEdit(codeEdit_, GetHwnd(), RECT{155, 198, 335, 225}, kMaxCodeChars);

    auto* tip = AddControl<CLayerLabelCtrl>(kTipId, 130, 240, 300, 20);
    tip->SetFormat(0);
    tip->SetTextColor(kRed, false);
    tip->SetFont(SkinFont(skin::kFont12));
    tip->SetVisible(false, false);
    AttachTip(tip);

    sendCode_ = AddControl<CLayerButtonCtrl>(kSendCodeId, 335, 188, 75, 41);
    sendCode_->SetText(L"获取验证码", false);
    sendCode_->SetFont(SkinFont(skin::kFont14));
    sendCode_->SetTextColor(kLinkBlue, false);
    sendCode_->SetCursor(SkinCursor(skin::kHandCursor));

    // The countdown label sits on the code button's exact box, 335,188 and 75 x 41; each timer
    // tick shows one of them and hides the other.
    countdown_ = AddControl<CLayerLabelCtrl>(kCountdownId, 335, 188, 75, 41);
    countdown_->SetFormat(kTextHCenter | kTextVCenter);
    countdown_->SetTextColor(kLinkBlue, false);
    countdown_->SetFont(SkinFont(skin::kFont12));
    countdown_->SetVisible(false, false);

    auto* claim = AddControl<CLayerButtonCtrl>(kClaimId, 123, 270, 296, 41);
    claim->SetImage(SkinImage(304));
    claim->SetText(L"领取壁纸豆", false);
    claim->SetFont(SkinFont(skin::kFont17));
    claim->SetTextColor(kWhite, false);

    ShowBuiltWindow();
}

void PhoneInputWnd::OnLayerDestroy() {
    DropRequests();
    DetachTip();
    KillLayerTimer(kCountdownTimer);
    // Reset so that a window built again starts its countdown from the full 60 seconds.
    seconds_ = kCountdownSeconds;
    if (phoneEdit_.GetHwnd()) ::DestroyWindow(phoneEdit_.GetHwnd());
    if (codeEdit_.GetHwnd()) ::DestroyWindow(codeEdit_.GetHwnd());
}

LRESULT PhoneInputWnd::OnPhoneFrame(WORD, WORD, HWND, bool&) {
    input_window::ShowEdit(phoneEdit_);
    return 0;
}

LRESULT PhoneInputWnd::OnCodeFrame(WORD, WORD, HWND, bool&) {
    input_window::ShowEdit(codeEdit_);
    return 0;
}

void PhoneInputWnd::OnLayerLButtonDown(UINT, int x, int y) {
    // A click beside the phone frame puts an empty phone box away again.
    POINT point = {x, y};
    // Only the phone box is put away, and only while it is empty, so typed text stays on screen.
    if (!::PtInRect(&kPhoneFrame, point) && phoneEdit_.GetHwnd() && phoneEdit_.GetText().empty())
        ::ShowWindow(phoneEdit_.GetHwnd(), SW_HIDE);
}

LRESULT PhoneInputWnd::OnSendCode(WORD, WORD, HWND, bool&) {
    ShowTip(false, std::wstring());
    // The number is not checked here: the service answers what is wrong with it.
    feedback::SendSmsCode(SharedHttpManager(), this, smsCodeRequest_, phoneEdit_.GetText());
    KillLayerTimer(kCountdownTimer);
    // Restarting the timer gives a fresh one-second period; the first tick, a second later, shows
    // 59 and hides the code button.
    SetLayerTimer(kCountdownTimer, 1000);
    return 0;
}

void PhoneInputWnd::OnLayerTimer(UINT id) {
    if (id != kCountdownTimer) return;
    // Each tick takes one second off. Starting from 60, the 59th tick leaves 1 and the label reads
    // 1s; the 60th reaches 0, brings the button back, stops the timer and resets seconds_ to 60
    // for the next request.
    if (--seconds_ <= 0) {
        countdown_->SetVisible(false, true);
        sendCode_->SetVisible(true, true);
        KillLayerTimer(kCountdownTimer);
        seconds_ = kCountdownSeconds;
        return;
    }
    wchar_t text[32] = {};
    std::swprintf(text, 32, L"%ds后可点", seconds_);
    countdown_->SetText(text, true);
    countdown_->SetVisible(true, true);
    sendCode_->SetVisible(false, true);
}

LRESULT PhoneInputWnd::OnClaim(WORD, WORD, HWND, bool&) {
    screens::ReportAction(L"get_bean_click");
    ShowTip(false, std::wstring());
    feedback::SendGetBeans(SharedHttpManager(), this, beansRequest_, phoneEdit_.GetText(), codeEdit_.GetText());
    return 0;
}

void PhoneInputWnd::OnTaskEvent(IHttpTask* task, const HttpTaskEvent* event) {
    // Only each request's last event counts; a failed transfer shows nothing.
    if (HttpTaskPtr finished = smsCodeRequest_.TakeIfFinished(task, event)) {
        feedback::FeedbackReply reply = feedback::ReadFeedbackReply(event);
        if (reply.parsed && reply.errorCode != 0) ShowTip(true, reply.message);
        // Counted for every finished reply, whether it showed anything or not.
        ++repliesHandled_;
        return;
    }
    if (HttpTaskPtr finished = beansRequest_.TakeIfFinished(task, event)) {
        OnBeansReply(feedback::ReadBeansReply(event));
        ++repliesHandled_;
    }
}

void PhoneInputWnd::OnBeansReply(const feedback::BeansReply& beans) {
    // An unreadable reply changes nothing on screen; a refusal shows the service's message in red.
    if (!beans.reply.parsed) return;
    if (beans.reply.errorCode != 0) {
        ShowTip(true, beans.reply.message);
        return;
    }
    screens::ReportAction(L"get_bean_success");
    bool tokenSaved = ParseData(beans);
    ShowTip(false, std::wstring());
    // The host gets 1 when a usable token was saved, 0 otherwise.
    NotifyHost(tokenSaved ? 1 : 0);
}

bool PhoneInputWnd::ParseData(const feedback::BeansReply& beans) {
    // With no user config file, a token already in it, or a reply without data, nothing is written
    // and the result is false.
    std::wstring file = login_config::UserConfigFile();
    if (file.empty()) return false;
    // A login the product already has is kept.
    if (!login_config::ReadToken(file).empty() || !beans.hasData) return false;
    std::wstring token;
    if (std::optional<std::string> encrypted = EncryptText(beans.openidEncryptSelf, kLoginTokenKey)) {
        token = text::FromUtf8(*encrypted);
    } else {
        WriteLog(L"PhoneInputWnd::ParseData token encrypt fail");
    }
    // Written even when encryption failed, with an empty token in that case, which makes the
    // result false.
    bool written = login_config::WriteLogin(file, token, text::FromUtf8(beans.openkey));
    // Only a token the product can use makes its start an automatic login.
    return written && !token.empty() && login_config::IsWritableValue(token);
}
