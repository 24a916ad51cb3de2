/*
 * Runs the contact form. OnLayerCreate lays out four frames, each with an edit box that appears
 * when its frame is clicked, plus a hidden red tip and a submit button. OnSubmit checks the fields
 * and sends them through feedbackRequest_. OnTaskEvent takes the finished reply and either tells
 * the host on success or shows the service's message. Destruction and OnLayerDestroy drop the
 * request first.
 */
#include "ui/screens/QuestionInputWnd.h"

#include "net/NetLibrary.h"
#include "ui/screens/MobileNumber.h"
#include "ui/toolkit/LayerButtonCtrl.h"
#include "ui/toolkit/LayerControlGroup.h"
#include "ui/toolkit/LayerImageCtrl.h"
#include "ui/toolkit/LayerLabelCtrl.h"
#include "ui/toolkit/ResManager.h"
#include "ui/toolkit/SkinTable.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = 0x0000FF;

// One frame and its edit box. frameTop is the frame's y, stepping 55 down from 155, and box is the
// edit rectangle inside it, for example 167 to 185 within the frame 155 to 195. Only the first
// box, the phone's, is limited to kMaxPhoneChars.
struct EditPlace {
    int frameTop;
    RECT box;
    int maxChars;
};
// The four frames at x 130 (278 x 40) and the edit boxes inside them.
constexpr EditPlace kEditPlaces[4] = {
    {155, {170, 167, 400, 185}, QuestionInputWnd::kMaxPhoneChars},
    {210, {170, 223, 400, 243}, QuestionInputWnd::kMaxContactChars},
    {265, {170, 280, 400, 305}, QuestionInputWnd::kMaxContactChars},
    {320, {170, 335, 400, 355}, QuestionInputWnd::kMaxContactChars},
};

}  // namespace

QuestionInputWnd::~QuestionInputWnd() {
    DropRequest();
    DestroyWnd();
}

void QuestionInputWnd::DrawBackground(HDC dc, const RECT& client) { FillLayerRect(dc, client, kWhite); }

void QuestionInputWnd::OnLayerCreate() {
    RECT client = {0, 0, 0, 0};
    ::GetClientRect(GetHwnd(), &client);
    int id = 1000;
    AddControl<CLayerControlGroup>(id++, 0, 0, client.right, client.bottom)->SetBackgroundColor(kWhite, false);
    AddControl<CLayerImageCtrl>(id++, 0, 0, client.right, client.bottom)->SetImage(SkinImage(322), false);
    for (int i = 0; i < 4; ++i) {
        // Frame ids run from kPhoneFrameId to kPhoneFrameId + 3 in edits_ order, which OnFrame
        // relies on.
        AddControl<CLayerButtonCtrl>(kPhoneFrameId + i, 130, kEditPlaces[i].frameTop, 278, 40)->SetFormat(0);
        input_window::CreateEdit(edits_[i], GetHwnd(), kEditPlaces[i].box, kEditPlaces[i].maxChars);
    }
    auto* tip = AddControl<CLayerLabelCtrl>(kTipId, 130, 370, 300, 20);
    tip->SetFormat(0);
    tip->SetTextColor(kRed, false);
    tip->SetFont(SkinFont(skin::kFont12));
    tip->SetVisible(false, false);
    AttachTip(tip);

    auto* submit = AddControl<CLayerButtonCtrl>(kSubmitId, 130, 400, 296, 41);
    submit->SetImage(SkinImage(304));
    submit->SetText(L"提交", false);
    submit->SetFont(SkinFont(skin::kFont17));
    submit->SetTextColor(kWhite, false);

    ShowBuiltWindow();
}

void QuestionInputWnd::OnLayerDestroy() {
    DropRequest();
    DetachTip();
    for (CEditEx& edit : edits_)
        if (edit.GetHwnd()) ::DestroyWindow(edit.GetHwnd());
}

LRESULT QuestionInputWnd::OnFrame(WORD, WORD id, HWND, bool&) {
    // The id maps straight back to its box: kPhoneFrameId + 2 shows edits_[2].
    input_window::ShowEdit(edits_[id - kPhoneFrameId]);
    return 0;
}

LRESULT QuestionInputWnd::OnSubmit(WORD, WORD, HWND, bool&) {
    feedback::ContactFields fields;
    fields.phone = PhoneEdit().GetText();
    fields.weixin = WeixinEdit().GetText();
    fields.qq = QqEdit().GetText();
    fields.email = EmailEdit().GetText();
    // At least one way of contact is needed. Only a phone number is checked for its form; the
    // other fields are sent as typed.
    if (fields.phone.empty() && fields.weixin.empty() && fields.qq.empty() && fields.email.empty()) {
        ShowTip(true, L"请输入您的联系方式");
        return 0;
    }
    if (!fields.phone.empty() && !IsMobileNumber(fields.phone)) {
        ShowTip(true, L"请重新输入手机号");
        return 0;
    }
    feedback::SendAddFeedback(SharedHttpManager(), this, feedbackRequest_, fields);
    return 0;
}

void QuestionInputWnd::OnTaskEvent(IHttpTask* task, const HttpTaskEvent* event) {
    // Any event other than this request's finishing one is ignored.
    HttpTaskPtr finished = feedbackRequest_.TakeIfFinished(task, event);
    if (!finished) return;
    feedback::FeedbackReply reply = feedback::ReadFeedbackReply(event);
    // A failed transfer or an unreadable reply shows nothing.
    if (reply.parsed && reply.errorCode == 0) {
        NotifyHost(0);
    } else if (reply.parsed) {
        ShowTip(true, reply.message);
    }
    // Counted for each finished reply, including those that showed nothing.
    ++repliesHandled_;
}
