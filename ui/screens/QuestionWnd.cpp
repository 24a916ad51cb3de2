/*
 * Builds and runs the uninstall questionnaire screen. OnLayerCreate sizes the window and places it
 * on the anchor window, then BuildControls adds the layered controls and CreateSuggestionBox adds
 * the real edit child over the text frame. Cancel, the close button, Esc, WM_CLOSE and "卸载" all
 * lead to End, which sets ended_, so only the first of them posts WM_WND_RESULT. Before that, a
 * submission hands the keep choices to the task and starts the reason request and the answer
 * upload. OnTaskEvent runs on the library thread and only logs the reply.
 */
#include "ui/screens/QuestionWnd.h"

#include "base/ProductFacts.h"
#include "base/Registry.h"
#include "base/RunMode.h"
#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "net/FeedbackRequests.h"
#include "net/FeedbackService.h"
#include "net/NetLibrary.h"
#include "ui/screens/ScreenBuilder.h"
#include "ui/screens/ScreenReport.h"
#include "ui/toolkit/FontChooser.h"
#include "ui/toolkit/LayerCheckboxCtrl.h"
#include "ui/toolkit/LayerImageCtrl.h"
#include "ui/toolkit/SkinTable.h"

using screens::Box;

namespace {

constexpr int kBackgroundImage = 300;
constexpr int kCloseImage = 301;
constexpr int kMinimiseImage = 302;
constexpr int kReasonImage = 245;
constexpr int kKeepImage = 239;
constexpr int kTextFrameImage = 246;
constexpr int kPrimaryButtonImage = 323;
constexpr int kSecondaryButtonImage = 307;
constexpr RECT kBackgroundCentre = {0, 100, 542, 300};
constexpr RECT kTextFrameCentre = {3, 10, 7, 20};
constexpr COLORREF kTextGrey = 0x666666;
constexpr COLORREF kKeepGrey = 0xADA59B;
constexpr COLORREF kButtonGrey = 0x888888;
constexpr COLORREF kWhite = 0xFFFFFF;

// The reasons' boxes, in id order: two rows of three.
constexpr POINT kReasonPositions[CQuestionWnd::kReasonCount] = {{30, 115},  {219, 115}, {392, 115},
                                                                 {30, 154},  {219, 154}, {392, 154}};

// The game centre remembers that its library was played in "Played" (any
// content, at most 260 bytes).
bool GameLibraryWasPlayed() {
    // Opens the key read-only in the 32-bit registry view; a missing key counts as not played.
    win::UniqueRegKey key = registry::OpenKey(HKEY_LOCAL_MACHINE, product::kGameCenterKey, KEY_READ | KEY_WOW64_32KEY);
    if (!key) return false;
    DWORD size = 0;
    // With null data the query only reports the value's size, so any type or content counts,
    // including an empty value; a value larger than 260 bytes counts as not played.
    return ::RegQueryValueExW(key.get(), L"Played", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size <= 260;
}

}  // namespace

// Index i is the caption of checkbox kFirstReasonId + i at kReasonPositions[i], and the same index
// as checked[i] in OnSubmit.
const wchar_t* const CQuestionWnd::kReasons[kReasonCount] = {L"推送过多",   L"广告过多",   L"有更好的选择",
                                                             L"内容欠丰富", L"不健康内容", L"就是不喜欢"};

// Esc is posted to the parent rather than handled here, and the message is marked handled so the
// edit control never acts on it itself.
bool CSuggestionEdit::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
        ::PostMessageW(::GetParent(hwnd), WM_KEYDOWN, wParam, lParam);
        result = 0;
        return true;
    }
    return CEditEx::ProcessWindowMessage(hwnd, message, wParam, lParam, result);
}

// Only a reference is kept, so the task must outlive the screen.
CQuestionWnd::CQuestionWnd(IUninstallTask& task) : task_(task) {}

CQuestionWnd::~CQuestionWnd() {
    // No reply may reach a screen that is going.
    reasonRequest_.Drop();
    // Does nothing when the window was never created or is already gone.
    DestroyWnd();
}

void CQuestionWnd::ShowWnd() {
    // A silent run never creates the window; it posts detail 1 (go on), and nothing at all when no
    // notify window was set.
    if (IsSilentRun()) {
        // Nothing to ask: the removal goes on with the task's default choices.
        if (notifyWnd_) ::PostMessageW(notifyWnd_, WM_WND_RESULT, kResultCode, 1);
        return;
    }
    // The window is created only on the first call; if creation fails, IsWindow stays false and
    // nothing is shown.
    if (!IsWindow()) Create(nullptr, nullptr, CLayerPopupTraits::kStyle, CLayerPopupTraits::kExStyle);
    if (IsWindow()) ::ShowWindow(GetHwnd(), SW_SHOWNORMAL);
}

void CQuestionWnd::HideWnd() {
    if (IsWindow()) ::ShowWindow(GetHwnd(), SW_HIDE);
}

void CQuestionWnd::DestroyWnd() {
    if (IsWindow()) ::DestroyWindow(GetHwnd());
}

void CQuestionWnd::OnLayerCreate() {
    RECT anchor = {0, 0, 0, 0};
    UINT flags = SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE;
    // Without an anchor, or when its rectangle can't be read, only the size changes; otherwise the
    // top-left corner moves to the anchor's, e.g. (100, 80), and the size becomes 542 by 378.
    if (!anchorWnd_ || !::GetWindowRect(anchorWnd_, &anchor)) flags |= SWP_NOMOVE;
    ::SetWindowPos(GetHwnd(), nullptr, anchor.left, anchor.top, kWidth, kHeight, flags);
    BuildControls();
    CreateSuggestionBox();
}

void CQuestionWnd::BuildControls() {
    using namespace screens;
    // kWidth and kHeight remain the fallback if GetClientRect fails; the layout uses only the
    // client width.
    RECT client = {0, 0, kWidth, kHeight};
    ::GetClientRect(GetHwnd(), &client);
    const int width = client.right;

    // Decorative ids count up from 3000, so they never meet the control ids 1000 to 1012 or 2000
    // and 2001.
    AddNineGrid(*this, NextDecorativeId(), client, kBackgroundImage, kBackgroundCentre);
    AddButton(*this, kCloseId, CloseButtonBox(width), kCloseImage, L"", kWhite, skin::kFont14);
    AddButton(*this, kMinimiseId, MinimiseButtonBox(width), kMinimiseImage, L"", kWhite, skin::kFont14);
    AddLabel(*this, NextDecorativeId(), Box(30, 67, 450, 20), L"衷心希望你告诉我们离开的原因，让我们更好的改进产品",
             TextLook{kTextGrey, skin::kFont17, 0});
    // Reason checkboxes are 115 by 20 each, with ids 1000 to 1005, unchecked at first.
    for (int i = 0; i < kReasonCount; ++i) {
        AddCheckbox(*this, kFirstReasonId + i, Box(kReasonPositions[i].x, kReasonPositions[i].y, 115, 20),
                    kReasonImage, kReasons[i], kTextGrey, skin::kFont14, false);
    }
    // Clicking the frame sends kTextFrameId, which OnTextFrame turns into showing and focusing the
    // edit box.
    AddNineGrid(*this, kTextFrameId, Box(30, 196, 482, 80), kTextFrameImage, kTextFrameCentre)->SetClickable(true);

    // "保留收藏" starts checked; this rectangle is given as corners, not as a Box.
    AddCheckbox(*this, kKeepFavouritesId, RECT{30, 305, 110, 334}, kKeepImage, L"保留收藏", kKeepGrey,
                skin::kFont12, true);
    // This checkbox exists only when the vendor check passes, and starts checked when the game
    // library was played; OnSubmit looks it up before reading it.
    if (task_.CheckGameCenterVendor()) {
        AddCheckbox(*this, kKeepGameLibraryId, RECT{110, 305, 200, 334}, kKeepImage, L"保留游戏库", kKeepGrey,
                    skin::kFont12, GameLibraryWasPlayed());
    }

    // The primary look goes to the step the task is ready for.
    bool ready = task_.IsReady();
    // A ready task gives "卸载" the primary image and white text and "取消卸载" the secondary look;
    // otherwise the two looks swap.
    AddButton(*this, kCancelId, Box(292, 307, 96, 32), ready ? kSecondaryButtonImage : kPrimaryButtonImage,
              L"取消卸载", ready ? kButtonGrey : kWhite, skin::kFont14);
    AddButton(*this, kUninstallId, Box(416, 307, 96, 32), ready ? kPrimaryButtonImage : kSecondaryButtonImage,
              L"卸载", ready ? kWhite : kButtonGrey, skin::kFont14);
}

void CQuestionWnd::CreateSuggestionBox() {
    // ES_AUTOHSCROLL keeps a single scrolling line; the rectangle sits just inside the frame,
    // whose box is 30, 196 to 512, 276.
    constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | ES_AUTOHSCROLL;
    // On failure the screen still works without the box; edit_ then has no handle, so OnTextFrame
    // does nothing.
    if (!edit_.Create(GetHwnd(), RECT{31, 197, 510, 275}, kEditStyle, kSuggestionId, 0)) {
        WriteLog(L"suggestion box not created, error %u", static_cast<unsigned>(::GetLastError()));
        return;
    }
    // The font is set only when a font chooser instance exists.
    if (CFontChooser* fonts = CFontChooser::Instance())
        ::SendMessageW(edit_.GetHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(fonts->GetFont()), FALSE);
    edit_.SetPlaceholder(L"如有其他建议，请在这里告诉我们");
    ::InvalidateRect(edit_.GetHwnd(), nullptr, TRUE);
    ::SendMessageW(edit_.GetHwnd(), EM_LIMITTEXT, kMaxSuggestionChars, 0);
}

// Plain white under the controls; the nine-grid background is drawn as a control.
void CQuestionWnd::DrawBackground(HDC dc, const RECT& client) { FillLayerRect(dc, client, kWhite); }

// Assumes the id names a checkbox; a missing control reads as unchecked.
bool CQuestionWnd::IsChecked(int id) {
    auto* box = static_cast<CLayerCheckboxCtrl*>(GetRootView()->FindChild(id));
    return box && box->GetCheck();
}

// Both joined strings come from the same vector and differ only in their separator.
CQuestionWnd::Answers CQuestionWnd::CollectAnswers(const std::vector<bool>& checked,
                                                   const std::wstring& typedSuggestion) {
    Answers answers;
    answers.reasons = feedback::JoinCheckedReasons(checked, L'|');
    answers.checks = feedback::JoinCheckedReasons(checked, L',');
    // The 260-character cut comes before trimming, so leading blanks count toward the limit.
    answers.suggestion = feedback::Trim(typedSuggestion.substr(0, kMaxSuggestionChars));
    return answers;
}

// ended_ is set first, so cancel, close, Esc and submit events that arrive later are ignored.
void CQuestionWnd::End(LPARAM detail) {
    ended_ = true;
    HideWnd();
    if (notifyWnd_) ::PostMessageW(notifyWnd_, WM_WND_RESULT, kResultCode, detail);
}

// Only this path, which also serves the close button and Esc, reports the cancel action; WM_CLOSE
// ends without it.
LRESULT CQuestionWnd::OnCancel(WORD, WORD, HWND, bool&) {
    if (ended_) return 0;
    End(0);
    screens::ReportAction(L"uninst_cancel_question");
    return 0;
}

LRESULT CQuestionWnd::OnSubmit(WORD, WORD, HWND, bool&) {
    if (ended_) return 0;
    CLayerControlRootView* root = GetRootView();
    // A checked "keep" box passes 0 to the task and an unchecked one passes 1; when a box is
    // absent the task's own setting stays.
    if (root->FindChild(kKeepFavouritesId)) task_.SetRemoveAppData(IsChecked(kKeepFavouritesId) ? 0 : 1);
    if (root->FindChild(kKeepGameLibraryId)) task_.SetUninstallGameCenter(IsChecked(kKeepGameLibraryId) ? 0 : 1);

    std::vector<bool> checked;
    // Reason order follows kReasons, index 0 to 5.
    for (int i = 0; i < kReasonCount; ++i) checked.push_back(IsChecked(kFirstReasonId + i));
    Answers answers = CollectAnswers(checked, edit_.GetText());

    // Zero-filled so the path stays terminated even if the task writes nothing.
    wchar_t installDir[MAX_PATH] = {};
    task_.GetInstallDir(installDir, MAX_PATH);
    // The reason request goes out only with a checked reason or a non-empty suggestion; a failed
    // start is logged and the submission goes on.
    if (!answers.reasons.empty() || !answers.suggestion.empty()) {
        feedback::UninstallReasonFields fields =
            feedback::MakeUninstallReasonFields(answers.reasons, answers.suggestion, installDir);
        if (!feedback::SendUninstallReason(SharedHttpManager(), this, reasonRequest_, fields))
            WriteLog(L"uninstall reasons not sent");
    }
    // The upload's program path is set even when nothing is uploaded.
    uploader_.SetAppPath(feedback::ProductProgram(installDir).c_str());
    if (!answers.checks.empty() || !answers.suggestion.empty()) uploader_.SendAnswer(answers.checks, answers.suggestion);

    // The screen ends at once with detail 1; neither the request nor the upload is waited for.
    End(1);
    return 0;
}

// Minimising does not end the screen.
LRESULT CQuestionWnd::OnMinimise(WORD, WORD, HWND, bool&) {
    ::ShowWindow(GetHwnd(), SW_MINIMIZE);
    return 0;
}

LRESULT CQuestionWnd::OnTextFrame(WORD, WORD, HWND, bool&) {
    if (HWND box = edit_.GetHwnd()) {
        ::ShowWindow(box, SW_SHOW);
        ::SetFocus(box);
    }
    return 0;
}

LRESULT CQuestionWnd::OnClose(UINT, WPARAM, LPARAM, bool&) {
    if (!ended_) End(0);
    return 0;
}

// Keys other than Esc go on to other handlers; Esc is posted as a close-button command, so it ends
// the screen through OnCancel.
LRESULT CQuestionWnd::OnKeyDown(UINT, WPARAM key, LPARAM, bool& handled) {
    if (key != VK_ESCAPE) {
        handled = false;
        return 0;
    }
    ::PostMessageW(GetHwnd(), WM_COMMAND, MAKEWPARAM(kCloseId, 0), 0);
    return 0;
}

// TakeIfFinished ignores other tasks' events and unfinished ones; a finished reply is read only
// for its error code, which is logged.
void CQuestionWnd::OnTaskEvent(IHttpTask* task, const HttpTaskEvent* event) {
    HttpTaskPtr finished = reasonRequest_.TakeIfFinished(task, event);
    if (!finished) return;
    feedback::FeedbackReply reply = feedback::ReadFeedbackReply(event);
    WriteLog(L"addUninstallReason reply: errno %d", reply.errorCode);
}
