// The phone and contact windows inside their retention windows, against the
// local test service: the edits behind their frames, the SMS code request and
// its countdown (ticks posted, no real minute), the bean claim and the login
// token it saves in the per-user config.set, the contact form's checks, the
// service's refusals and hostile replies in the red error label, and the label
// changed safely from the network library's thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "net/TextCodec.h"
#include "screens/retention_test_support.h"
#include "support/LogCapture.h"
#include "ui/screens/DynFeedbackWnd.h"
#include "ui/screens/MobileNumber.h"
#include "ui/screens/QuestionFeedbackWnd.h"
#include "ui/screens/TipLabel.h"
#include "ui/toolkit/LayerButtonCtrl.h"
#include "ui/toolkit/LayerLabelCtrl.h"
#include "ui/ui_test_support.h"

using namespace retention_test;
using Fields = std::vector<std::pair<std::string, std::string>>;

namespace {

const char kSmsPath[] = "/live/uninstall/sendSmsCode";
const char kBeansPath[] = "/live/uninstall/getBdouByUninstall";
const char kFeedbackPath[] = "/live/uninstall/addFeedback";
// COLORREF keeps red in its lowest byte, so 0x0000FF is full red with no green or blue; the tip
// labels' text colour is compared against it.
constexpr COLORREF kRed = 0x0000FF;

// The cast is unchecked, so the id must name a label control. A null from FindControl is passed
// straight back, which ShownTip tests for.
CLayerLabelCtrl* Label(CLayerWindowCore& window, int id) {
    return static_cast<CLayerLabelCtrl*>(FindControl(window, id));
}

// Clearing first makes the typed text replace whatever an earlier step left in the edit. Typing,
// rather than setting the whole text, keeps the edit's length limit in play; the 15-character
// check further down relies on that.
void SetText(CEditEx& edit, const std::wstring& text) {
    ::SetWindowTextW(edit.GetHwnd(), L"");
    Type(edit.GetHwnd(), text);
}

// The visible text of an error label; empty while it is hidden.
std::wstring ShownTip(CLayerWindowCore& window, int id) {
    // A label that is missing or hidden gives the empty string. Stale text left in a hidden label
    // therefore counts as no message.
    CLayerLabelCtrl* label = Label(window, id);
    return label && label->IsVisible() ? label->GetText() : std::wstring();
}

// A retention window with its input window, on a stand-in main window, with
// the user's config.set folder to itself.
template <class Host>
class HostedInput : public ::testing::Test {
protected:
    // The main window is both the window notified and the anchor. PumpPending drains what showing
    // the window posted, so each test starts from a settled window.
    void Open() {
        host_->SetNotifyWnd(main_.hwnd());
        host_->SetAnchorWnd(main_.hwnd());
        host_->ShowWnd();
        ui_test::PumpPending();
    }
    auto& Input() { return host_->Input(); }
    // Runs `act` and waits until the input window handled one more reply.
    template <typename Act>
    bool AwaitReply(Act act) {
        // The count is taken before `act` runs, so a reply handled while `act` is still running
        // also ends the wait. The result is false when WaitUntil gives up.
        int before = Input().RepliesHandled();
        act();
        bool replied = WaitUntil([&] { return Input().RepliesHandled() > before; });
        ui_test::PumpPending();  // what the reply posted to the windows
        return replied;
    }
    // Pixels of the error label drawn in red, on screen.
    int RedPixelsOf(int labelId) {
        ScreenShot shot = Shoot(host_->GetHwnd());
        // The label rectangle is taken relative to the input window; the offset below moves it
        // into the host's screenshot, where pixels close to 0xFF0000 within the tolerance given to
        // CountNear are counted.
        RECT label = Label(Input(), labelId)->GetWindowRect();
        ::OffsetRect(&label, 1, 46);  // the input window's place in its host
        return shot.CountNear(label, 0xFF0000, 60);
    }

    // Members are destroyed in reverse order, so host_ goes first, before the main window it
    // notifies and the task it was built with.
    ScopedUserData userData_;
    MainWindowStandIn main_;
    FakeTask task_;
    std::unique_ptr<Host> host_;
};

class PhoneWindow : public HostedInput<DynFeedbackWnd> {
protected:
    void SetUp() override {
        // The phone host is built on the fixture's task, which later tests give an install folder.
        host_ = std::make_unique<DynFeedbackWnd>(task_);
        Open();
    }
    // Types a number and asks for a code; the real timer is stopped at once so
    // the test alone drives the countdown.
    void RequestCode(const std::wstring& phone) {
        // Clicking the frame first makes the edit visible and gives it the focus, which typing
        // needs.
        Click(Input(), PhoneInputWnd::kPhoneFrameId);
        SetText(Input().PhoneEdit(), phone);
        Click(Input(), PhoneInputWnd::kSendCodeId);
        ::KillTimer(Input().GetHwnd(), PhoneInputWnd::kCountdownTimer);
    }
    // Claim does not wait for the reply; each caller waits on ShowsResult or AwaitReply itself.
    void Claim(const std::wstring& phone, const std::wstring& code) {
        Click(Input(), PhoneInputWnd::kPhoneFrameId);
        SetText(Input().PhoneEdit(), phone);
        Click(Input(), PhoneInputWnd::kCodeFrameId);
        SetText(Input().CodeEdit(), code);
        Click(Input(), PhoneInputWnd::kClaimId);
    }
    // SendMessageW handles the tick before it returns, so each call is exactly one second of
    // countdown, with no real timer involved.
    void Tick() { ::SendMessageW(Input().GetHwnd(), WM_TIMER, PhoneInputWnd::kCountdownTimer, 0); }
    bool SendCodeShown() { return FindControl(Input(), PhoneInputWnd::kSendCodeId)->IsVisible(); }
    // Both entries read back as empty strings when config.set or the entry does not exist.
    std::wstring Token() { return userData_.Read(product::kLoginSection, product::kLoginTokenEntry); }
    std::wstring TokenKey() { return userData_.Read(product::kLoginSection, product::kLoginTokenKeyEntry); }
};

class ContactWindow : public HostedInput<QuestionFeedbackWnd> {
protected:
    void SetUp() override {
        // Unlike the phone host, the contact host takes no task.
        host_ = std::make_unique<QuestionFeedbackWnd>();
        Open();
    }
    void Fill(const std::wstring& phone, const std::wstring& weixin, const std::wstring& qq,
              const std::wstring& email) {
        // Frame ids and edits are paired by position. Every field is clicked and set even when its
        // value is empty, so a previous case's text never survives into the next one.
        const std::pair<int, std::wstring> entries[] = {{QuestionInputWnd::kPhoneFrameId, phone},
                                                        {QuestionInputWnd::kWeixinFrameId, weixin},
                                                        {QuestionInputWnd::kQqFrameId, qq},
                                                        {QuestionInputWnd::kEmailFrameId, email}};
        CEditEx* edits[] = {&Input().PhoneEdit(), &Input().WeixinEdit(), &Input().QqEdit(), &Input().EmailEdit()};
        for (int i = 0; i < 4; ++i) {
            Click(Input(), entries[i].first);
            SetText(*edits[i], entries[i].second);
        }
    }
};

// The token as the product decrypts it: Blowfish under the login-token key,
// zero padding cut.
std::string DecryptToken(const std::wstring& token) {
    std::optional<std::string> plain = DecryptText(text::ToUtf8(token), kLoginTokenKey);
    // c_str() stops at the first zero byte, which cuts the padding. A failed decryption yields a
    // marker string that no expected token equals, so the comparison fails visibly.
    return plain ? std::string(plain->c_str()) : std::string("<not decryptable>");
}

// ---- The phone window ------------------------------------------------------------------------

TEST_F(PhoneWindow, FramesShowTheirEditsAndAClickBesideHidesAnEmptyPhoneBox) {
    HWND phone = Input().PhoneEdit().GetHwnd(), code = Input().CodeEdit().GetHwnd();
    EXPECT_FALSE(::IsWindowVisible(phone));
    EXPECT_FALSE(::IsWindowVisible(code));
    EXPECT_EQ(::GetDlgCtrlID(phone), 2000);
    // Both boxes accept at most 15 characters.
    EXPECT_EQ(::SendMessageW(phone, EM_GETLIMITTEXT, 0, 0), 15);
    EXPECT_EQ(::SendMessageW(code, EM_GETLIMITTEXT, 0, 0), 15);

    Click(Input(), PhoneInputWnd::kPhoneFrameId);
    EXPECT_TRUE(::IsWindowVisible(phone));
    EXPECT_EQ(::GetFocus(), phone);
    // A click on the background while the phone box is empty hides the box again.
    PostClick(Input().GetHwnd(), 20, 20);  // beside the frame, the box empty
    ui_test::PumpPending();
    EXPECT_FALSE(::IsWindowVisible(phone));

    Click(Input(), PhoneInputWnd::kPhoneFrameId);
    Type(phone, L"13812345678901234567");  // more than the box takes
    // The 20 typed digits are cut to their first 15.
    EXPECT_EQ(Input().PhoneEdit().GetText(), L"138123456789012");
    PostClick(Input().GetHwnd(), 20, 20);
    ui_test::PumpPending();
    // Once the box holds text, a click beside it leaves the box visible.
    EXPECT_TRUE(::IsWindowVisible(phone));

    Click(Input(), PhoneInputWnd::kCodeFrameId);
    EXPECT_TRUE(::IsWindowVisible(code));
    EXPECT_EQ(::GetFocus(), code);
    // The input window is not dragged away from its host.
    POINT background = {20, 20};
    ::ClientToScreen(Input().GetHwnd(), &background);
    // HTCLIENT rather than a caption hit means a press on the background does not start a window
    // drag.
    EXPECT_EQ(::SendMessageW(Input().GetHwnd(), WM_NCHITTEST, 0, MAKELPARAM(background.x, background.y)), HTCLIENT);
    Shoot(host_->GetHwnd(), L"input-phone-typed");
}

TEST_F(PhoneWindow, CodeRequestSendsThePhoneAndCountsSixtySecondsDown) {
    size_t before = CountRequests(kSmsPath);
    ASSERT_TRUE(AwaitReply([&] { RequestCode(L"13812345678"); }));
    EXPECT_EQ(CountRequests(kSmsPath), before + 1);
    // Only the phone number is sent with the code request.
    EXPECT_EQ(LatestFields(kSmsPath), (Fields{{"phone", "13812345678"}}));
    EXPECT_EQ(ShownTip(Input(), PhoneInputWnd::kTipId), L"");
    EXPECT_EQ(Input().GetTimerStartCount(PhoneInputWnd::kCountdownTimer), 1);

    CLayerLabelCtrl* countdown = Label(Input(), PhoneInputWnd::kCountdownId);
    EXPECT_FALSE(countdown->IsVisible());
    // The countdown starts at 60 and the first tick lowers it to 59 before it is shown.
    Tick();
    EXPECT_TRUE(countdown->IsVisible());
    EXPECT_EQ(countdown->GetText(), L"59s后可点");
    EXPECT_FALSE(SendCodeShown());  // no second request during the countdown
    Shoot(host_->GetHwnd(), L"input-phone-countdown");
    // Ticks 2 to 59 bring the total to 59, leaving one second.
    for (int tick = 2; tick <= 59; ++tick) Tick();
    EXPECT_EQ(countdown->GetText(), L"1s后可点");
    EXPECT_FALSE(SendCodeShown());
    // The 60th tick ends the countdown. The window stops its timer and resets the seconds to 60
    // for the next request.
    Tick();
    EXPECT_FALSE(countdown->IsVisible());
    EXPECT_TRUE(SendCodeShown());
    EXPECT_EQ(Input().GetTimerStartCount(PhoneInputWnd::kCountdownTimer), 0);
    EXPECT_EQ(Input().CountdownSeconds(), 60);

    // The button is back and asks again.
    ASSERT_TRUE(AwaitReply([&] { RequestCode(L"13812345678"); }));
    EXPECT_EQ(CountRequests(kSmsPath), before + 2);
}

// Each case pairs a value, sent in place of a phone number or code, with the text the label must
// then show.
struct RefusalCase {
    const wchar_t* switchValue;
    std::wstring shown;  // empty: the label stays hidden
};

// The expected texts are already in the form CTipLabel::Displayable gives. Line breaks and control
// characters become spaces, long text is cut to kMaxChars, and markup stays as plain text. The
// last three cases expect no message at all.
std::vector<RefusalCase> RefusalCases() {
    return {
        {L"x-refused", L"操作过于频繁，请稍后再试"},
        {L"x-long", std::wstring(CTipLabel::kMaxChars, L'长')},
        {L"x-markup", L"<b>加粗</b><script>alert(1)</script>&amp;"},
        {L"x-control", L"第一行  第二行 响铃 反向完"},
        {L"x-nomsg", L""},
        {L"x-down", L""},
        {L"x-notjson", L""},
    };
}

TEST_F(PhoneWindow, CodeRefusalsShowTheServicesMessageInRed) {
    // All cases run on one window in turn. RequestCode stops each countdown timer, so the send
    // button is back for the next case.
    for (const RefusalCase& c : RefusalCases()) {
        SCOPED_TRACE(text::ToUtf8(c.switchValue));
        ASSERT_TRUE(AwaitReply([&] { RequestCode(c.switchValue); }));
        EXPECT_EQ(ShownTip(Input(), PhoneInputWnd::kTipId), c.shown);
        // The colour is checked even when the label is hidden; only a shown message is checked on
        // screen.
        EXPECT_EQ(Label(Input(), PhoneInputWnd::kTipId)->GetTextColor(), kRed);
        if (!c.shown.empty()) {
            EXPECT_GT(RedPixelsOf(PhoneInputWnd::kTipId), 0);
            // `+ 2` skips the two-character prefix, so the "x-long" case is saved as
            // "input-phone-refused-long".
            Shoot(host_->GetHwnd(), (L"input-phone-refused-" + std::wstring(c.switchValue + 2)).c_str());
        }
        EXPECT_FALSE(host_->ShowsResult());
    }
    // A new request takes the old message away at once.
    Click(Input(), PhoneInputWnd::kSendCodeId);
    // The message is cleared when the click is handled, before any reply comes back.
    EXPECT_EQ(ShownTip(Input(), PhoneInputWnd::kTipId), L"");
    ::KillTimer(Input().GetHwnd(), PhoneInputWnd::kCountdownTimer);
}

TEST_F(PhoneWindow, ClaimSavesAnAutoLoginTokenWhenTheProductHasNone) {
    // Report counts are taken before the claim because they accumulate across tests.
    int clicksBefore = CountReports("get_bean_click"), successesBefore = CountReports("get_bean_success");
    Shoot(host_->GetHwnd(), L"retention-dyn-before-claim");
    Claim(L"13812345678", L"4321");
    ASSERT_TRUE(WaitUntil([&] { return host_->ShowsResult(); }));
    // The claim sends the phone and the code, in that order.
    EXPECT_EQ(LatestFields(kBeansPath), (Fields{{"phone", "13812345678"}, {"code", "4321"}}));
    EXPECT_TRUE(host_->AutoLogin());
    // The stored token decrypts to the service's openid for this phone; the token key is stored in
    // clear.
    EXPECT_EQ(DecryptToken(Token()), "openid-13812345678");
    EXPECT_EQ(TokenKey(), L"openkey-13812345678");
    // After a successful claim the input window is hidden and the result is shown in its place.
    EXPECT_FALSE(::IsWindowVisible(Input().GetHwnd()));
    EXPECT_EQ(CountReports("get_bean_click"), clicksBefore + 1);
    EXPECT_EQ(CountReports("get_bean_success"), successesBefore + 1);
    Shoot(host_->GetHwnd(), L"retention-dyn-after-claim");
}

TEST_F(PhoneWindow, ClaimThenContinueStartsTheProductLoggingInByItself) {
    ProductFolder product(ProductFolder::kSigned);
    // The task's install folder points at a prepared product folder, so continuing can start that
    // product.
    task_.SetInstallDir(product.Dir().c_str());
    Claim(L"13812345678", L"4321");
    ASSERT_TRUE(WaitUntil([&] { return host_->ShowsResult(); }));
    Click(*host_, CBaseTipWnd::kActionId);
    // Continuing reports one result to the main window, carrying the values 2 and 0.
    EXPECT_EQ(main_.Results(), (std::vector<std::pair<WPARAM, LPARAM>>{{2, 0}}));
    ASSERT_TRUE(product.WaitForStarts(1));
    EXPECT_EQ(product.Starts(), std::vector<std::wstring>{L"--autologin"});
}

TEST_F(PhoneWindow, ClaimLeavesAnExistingTokenAlone) {
    // The token is planted before the claim. The claim still succeeds, but it neither replaces the
    // token nor writes a key.
    ASSERT_TRUE(userData_.Write(product::kLoginSection, product::kLoginTokenEntry, L"existing-token"));
    Claim(L"13812345678", L"4321");
    ASSERT_TRUE(WaitUntil([&] { return host_->ShowsResult(); }));
    EXPECT_FALSE(host_->AutoLogin());
    EXPECT_EQ(Token(), L"existing-token");
    EXPECT_EQ(TokenKey(), L"");
}

TEST_F(PhoneWindow, ClaimRefusalShowsTheMessageAndKeepsTheInputState) {
    for (const RefusalCase& c : RefusalCases()) {
        SCOPED_TRACE(text::ToUtf8(c.switchValue));
        // The refusal value is sent as the code, with a valid phone number.
        ASSERT_TRUE(AwaitReply([&] { Claim(L"13812345678", c.switchValue); }));
        EXPECT_EQ(ShownTip(Input(), PhoneInputWnd::kTipId), c.shown);
        EXPECT_FALSE(host_->ShowsResult());
        EXPECT_TRUE(::IsWindowVisible(Input().GetHwnd()));
    }
    // No refusal in the whole loop creates the user's config.set.
    EXPECT_FALSE(path::Exists(userData_.ConfigFile()));
}

// Successful claims whose "data" is missing, incomplete, of the wrong type or hostile.
TEST(PhoneWindowData, ClaimRepliesWithoutUsableDataSaveNoUsableToken) {
    // `token` holds the decrypted text, and `encryptFailLogged` says whether the encryption
    // failure line must appear in the log.
    struct Case {
        const wchar_t* code;
        bool fileWritten;
        std::string token;        // decrypted; empty: the entry is empty
        std::wstring tokenKey;
        bool autoLogin;
        bool encryptFailLogged;
    };
    // A missing "data" writes nothing. A missing openid, or text in place of an object, writes the
    // file but leaves the token empty and logs the failure. The hostile-key case keeps a usable
    // token and auto login, but no key.
    const Case cases[] = {
        {L"x-nodata", false, "", L"", false, false},
        {L"x-noopenid", true, "", L"key-only", false, true},
        {L"x-datatext", true, "", L"", false, true},
        {L"x-hostkey", true, "openid-hostile", L"", true, false},
    };
    // Every case builds its own config folder, log capture and window, so nothing written by one
    // case can affect the next. Typing without clearing is enough because the edits are new.
    for (const Case& c : cases) {
        SCOPED_TRACE(text::ToUtf8(c.code));
        testing_support::LogCapture log;
        ScopedUserData userData;
        MainWindowStandIn main;
        FakeTask task;
        DynFeedbackWnd host(task);
        host.SetNotifyWnd(main.hwnd());
        host.SetAnchorWnd(main.hwnd());
        host.ShowWnd();
        PhoneInputWnd& input = host.Input();
        Click(input, PhoneInputWnd::kPhoneFrameId);
        Type(input.PhoneEdit().GetHwnd(), L"13812345678");
        Click(input, PhoneInputWnd::kCodeFrameId);
        Type(input.CodeEdit().GetHwnd(), c.code);
        Click(input, PhoneInputWnd::kClaimId);
        ASSERT_TRUE(WaitUntil([&] { return host.ShowsResult(); }));
        EXPECT_EQ(host.AutoLogin(), c.autoLogin);
        EXPECT_EQ(path::Exists(userData.ConfigFile()), c.fileWritten);
        std::wstring token = userData.Read(product::kLoginSection, product::kLoginTokenEntry);
        // An empty entry is compared as empty rather than decrypted.
        EXPECT_EQ(token.empty() ? std::string() : DecryptToken(token), c.token);
        EXPECT_EQ(userData.Read(product::kLoginSection, product::kLoginTokenKeyEntry), c.tokenKey);
        EXPECT_EQ(log.HasLine(L"PhoneInputWnd::ParseData token encrypt fail"), c.encryptFailLogged);
        // A line break in the service's text never becomes an entry of its own.
        EXPECT_EQ(testing_support::ReadFileBytes(userData.ConfigFile()).find("planted"), std::string::npos);
    }
}

TEST(PhoneWindowData, ALinkedSettingsFolderIsNotWrittenThrough) {
    testing_support::LogCapture log;
    testing_support::ScopedTempDir outside;
    ScopedUserData userData;
    // The user's settings folder is turned into a link to a folder outside it before anything is
    // written.
    ASSERT_TRUE(userData.LinkTo(outside.path()));
    MainWindowStandIn main;
    FakeTask task;
    DynFeedbackWnd host(task);
    host.SetNotifyWnd(main.hwnd());
    host.SetAnchorWnd(main.hwnd());
    host.ShowWnd();
    Click(host.Input(), PhoneInputWnd::kPhoneFrameId);
    Type(host.Input().PhoneEdit().GetHwnd(), L"13812345678");
    Click(host.Input(), PhoneInputWnd::kCodeFrameId);
    Type(host.Input().CodeEdit().GetHwnd(), L"4321");
    Click(host.Input(), PhoneInputWnd::kClaimId);
    // The claim itself still succeeds; only the token is not saved, so auto login stays off.
    ASSERT_TRUE(WaitUntil([&] { return host.ShowsResult(); }));
    EXPECT_FALSE(host.AutoLogin());
    EXPECT_FALSE(path::Exists(outside.Join(L"config.set")));
    EXPECT_TRUE(log.Has(L"is a link, not written"));
}

// The service holds both replies for 10 seconds; the window goes at once.
TEST_F(PhoneWindow, ClosingWhileARequestRunsEndsQuietly) {
    // Both the code request and the claim are started and left open, because the service delays
    // these replies.
    RequestCode(L"x-slow");
    Click(Input(), PhoneInputWnd::kCodeFrameId);
    SetText(Input().CodeEdit(), L"x-slow");
    Click(Input(), PhoneInputWnd::kClaimId);
    // The pending check before closing makes the check after closing meaningful.
    ASSERT_TRUE(Input().RequestPending());
    int handled = Input().RepliesHandled();
    host_->DestroyWnd();
    EXPECT_FALSE(Input().RequestPending());
    EXPECT_FALSE(::IsWindow(Input().GetHwnd()));
    // Pumping gives any reply posted before the close a chance to be handled. An unchanged count
    // shows that none was.
    ui_test::PumpPending();
    EXPECT_EQ(Input().RepliesHandled(), handled);
    EXPECT_FALSE(host_->ShowsResult());
}

// ---- The contact window ------------------------------------------------------------------------

TEST(MobileNumbers, OnlyElevenDigitNumbersOfTheMobilePrefixesPass) {
    // Accepted numbers are exactly 11 ASCII digits with one of the listed prefixes. Refused ones
    // cover other prefixes, 10 and 12 digits, a leading 2, a letter, surrounding spaces, non-ASCII
    // digit forms and the empty string.
    const wchar_t* accepted[] = {L"13012345678", L"13912345678", L"14712345678", L"15012345678", L"15312345678",
                                 L"15512345678", L"15912345678", L"18012345678", L"18212345678", L"18512345678",
                                 L"18912345678"};
    const wchar_t* refused[] = {L"14612345678", L"15412345678", L"18112345678", L"18312345678", L"17012345678",
                                L"1381234567",  L"138123456789", L"23812345678", L"1381234567a", L" 13812345678",
                                L"13812345678 ", L"１３８１２３４５６７８", L"138١٢٣٤٥٦٧٨", L""};
    for (const wchar_t* number : accepted) EXPECT_TRUE(IsMobileNumber(number)) << text::ToUtf8(number);
    for (const wchar_t* number : refused) EXPECT_FALSE(IsMobileNumber(number)) << text::ToUtf8(number);
}

TEST_F(ContactWindow, FramesShowTheirEdits) {
    CEditEx* edits[] = {&Input().PhoneEdit(), &Input().WeixinEdit(), &Input().QqEdit(), &Input().EmailEdit()};
    // The phone box takes 15 characters; the other three take 200.
    const int limits[] = {15, 200, 200, 200};
    for (int i = 0; i < 4; ++i) {
        HWND edit = edits[i]->GetHwnd();
        EXPECT_FALSE(::IsWindowVisible(edit));
        EXPECT_EQ(::SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), limits[i]);
        // The four frame ids are taken to be consecutive, in the order phone, Weixin, QQ, email.
        Click(Input(), QuestionInputWnd::kPhoneFrameId + i);
        EXPECT_TRUE(::IsWindowVisible(edit)) << i;
        EXPECT_EQ(::GetFocus(), edit) << i;
        // Typing a character makes each box non-empty, so it stays visible when the next frame is
        // clicked.
        Type(edit, L"x");
    }
    Shoot(host_->GetHwnd(), L"input-contact-typed");
}

TEST_F(ContactWindow, EmptyOrPartlyWrongFormsAreRefusedBeforeAnythingIsSent) {
    struct Case {
        const wchar_t* phone;
        const wchar_t* weixin;
        const wchar_t* shown;
    };
    // An all-empty form gets one message. A bad phone is refused even when a valid Weixin id is
    // present, and a number with a refused prefix is rejected too.
    const Case cases[] = {
        {L"", L"", L"请输入您的联系方式"},
        {L"12345", L"wx_id", L"请重新输入手机号"},
        {L"14612345678", L"", L"请重新输入手机号"},
    };
    size_t before = CountRequests(kFeedbackPath);
    for (const Case& c : cases) {
        Fill(c.phone, c.weixin, L"", L"");
        Click(Input(), QuestionInputWnd::kSubmitId);
        EXPECT_EQ(ShownTip(Input(), QuestionInputWnd::kTipId), c.shown);
        // The check fails locally, so no request is started.
        EXPECT_FALSE(Input().RequestPending());  // nothing was started
        EXPECT_GT(RedPixelsOf(QuestionInputWnd::kTipId), 0);
    }
    Shoot(host_->GetHwnd(), L"input-contact-refused");
    EXPECT_EQ(CountRequests(kFeedbackPath), before);
    EXPECT_FALSE(host_->ShowsResult());
}

TEST_F(ContactWindow, AnEmailAloneIsSentWithEveryField) {
    // An email address alone passes the check, and all four fields are still sent, empty ones as
    // empty strings.
    Fill(L"", L"", L"", L"user@example.cn");
    Click(Input(), QuestionInputWnd::kSubmitId);
    ASSERT_TRUE(WaitUntil([&] { return host_->ShowsResult(); }));
    EXPECT_EQ(LatestFields(kFeedbackPath),
              (Fields{{"phone", ""}, {"weixin", ""}, {"qq", ""}, {"email", "user@example.cn"}}));
    EXPECT_FALSE(::IsWindowVisible(Input().GetHwnd()));
    RECT rect = {0, 0, 0, 0};
    ::GetWindowRect(host_->GetHwnd(), &rect);
    // After the submit the host is 300 pixels tall.
    EXPECT_EQ(rect.bottom - rect.top, 300);
    Shoot(host_->GetHwnd(), L"retention-question-after-submit");
}

TEST_F(ContactWindow, AMobileNumberIsSentWithTheOthers) {
    Shoot(host_->GetHwnd(), L"retention-question-before-submit");
    Fill(L"13812345678", L"wx_abc", L"10001", L"");
    Click(Input(), QuestionInputWnd::kSubmitId);
    ASSERT_TRUE(WaitUntil([&] { return host_->ShowsResult(); }));
    EXPECT_EQ(LatestFields(kFeedbackPath),
              (Fields{{"phone", "13812345678"}, {"weixin", "wx_abc"}, {"qq", "10001"}, {"email", ""}}));
}

TEST_F(ContactWindow, RefusalsShowTheServicesMessageAndKeepTheForm) {
    for (const RefusalCase& c : RefusalCases()) {
        SCOPED_TRACE(text::ToUtf8(c.switchValue));
        ASSERT_TRUE(AwaitReply([&] {
            // A Weixin id lets the form pass the local check, so the refusal value in the email
            // field reaches the service.
            Fill(L"", L"wx", L"", c.switchValue);
            Click(Input(), QuestionInputWnd::kSubmitId);
        }));
        // Submitting does not clear an earlier message, so only new messages are checked.
        if (!c.shown.empty()) {
            EXPECT_EQ(ShownTip(Input(), QuestionInputWnd::kTipId), c.shown);
        }
        EXPECT_FALSE(host_->ShowsResult());
        EXPECT_TRUE(::IsWindowVisible(Input().GetHwnd()));
    }
}

// ---- The error label across threads --------------------------------------------------------------

TEST(TipLabel, AChangeFromAnotherThreadReachesTheLabelOnTheWindowsThread) {
    ui_test::PlainScreen screen;
    CLayerLabelCtrl* label = nullptr;
    // The label starts hidden and empty, so any change seen later came from the tip.
    screen.build = [&](ui_test::PlainScreen& s) {
        label = s.AddControl<CLayerLabelCtrl>(1, 0, 0, 100, 20);
        label->SetVisible(false, false);
    };
    ASSERT_TRUE(screen.Open());
    CTipLabel tip;
    tip.Attach(label, screen.GetHwnd());

    // A request from another thread only posts kApplyMessage to the window; it does not touch the
    // label.
    std::thread library([&] { tip.Request(true, L"来自网络线程"); });
    library.join();
    // Nothing touched the label off its thread...
    EXPECT_FALSE(label->IsVisible());
    EXPECT_EQ(label->GetText(), L"");
    // ...until the window applied the posted change (the screen's map has no
    // handler of its own for it, so the test applies it as a host would).
    MSG msg;
    // Taking the message out with PeekMessageW also proves that it was posted to this window.
    ASSERT_TRUE(::PeekMessageW(&msg, screen.GetHwnd(), CTipLabel::kApplyMessage, CTipLabel::kApplyMessage, PM_REMOVE));
    tip.Apply();
    EXPECT_TRUE(label->IsVisible());
    EXPECT_EQ(label->GetText(), L"来自网络线程");

    // A change on the window's thread applies at once; a post from an older
    // change then finds the newest state.
    std::thread([&] { tip.Request(true, L"旧"); }).join();
    // The hide requested on the window's own thread applies at once. The older post then applies
    // the newest state, so the label stays hidden instead of showing the older text.
    tip.Request(false, L"");
    EXPECT_FALSE(label->IsVisible());
    ASSERT_TRUE(::PeekMessageW(&msg, screen.GetHwnd(), CTipLabel::kApplyMessage, CTipLabel::kApplyMessage, PM_REMOVE));
    tip.Apply();
    EXPECT_FALSE(label->IsVisible());

    // After Detach a request from another thread posts nothing.
    tip.Detach();
    std::thread([&] { tip.Request(true, L"too late"); }).join();
    EXPECT_FALSE(::PeekMessageW(&msg, screen.GetHwnd(), CTipLabel::kApplyMessage, CTipLabel::kApplyMessage, PM_REMOVE));
}

TEST(TipLabel, ServiceTextsAreMadeDisplayable) {
    // CR and LF each become a space, and so do the tab and the bell character.
    EXPECT_EQ(CTipLabel::Displayable(L"a\r\nb\tc\x07" L"d"), L"a  b c d");
    // The bidirectional override and isolate marks, the zero-width space and the byte order mark
    // are removed entirely.
    EXPECT_EQ(CTipLabel::Displayable(L"\x202E" L"evil\x200B\xFEFF" L"txt\x2066"), L"eviltxt");
    // Text longer than kMaxChars is cut to exactly kMaxChars characters.
    EXPECT_EQ(CTipLabel::Displayable(std::wstring(1000, L'x')).size(), CTipLabel::kMaxChars);
    // Markup and entities are left untouched.
    EXPECT_EQ(CTipLabel::Displayable(L"<b>&amp;</b>"), L"<b>&amp;</b>");
}

}  // namespace
