/*
 * Drives the uninstaller's first screen and its hand-offs to the other screens. On creation it
 * takes problem codes from problemSource_, filters them, sizes the window short or tall by their
 * count, builds the fixed controls and one checkbox tile per problem, centres itself, and then
 * either shows or, in a silent run, goes straight to the questionnaire. screenState_ records the
 * current screen. Tiles set selectedProblem_, "解决问题" opens a retention window from
 * retentionFactory_, "继续卸载" opens the questionnaire, and a questionnaire result moves on to the
 * progress window. OnClose is the one way out.
 */
#include "ui/screens/MainWnd.h"

#include <algorithm>

#include "base/InstanceMutex.h"
#include "base/RunMode.h"
#include "base/SmartLogger.h"
#include "base/WinHandle.h"
#include "net/FeedbackService.h"
#include "net/UpLoadMgr.h"
#include "net/UninstallConfig.h"
#include "net/UninstallFeedbackConfig.h"
#include "ui/screens/FewerAdsChoice.h"
#include "ui/screens/RetentionWindows.h"
#include "ui/screens/ScreenBuilder.h"
#include "ui/screens/ScreenReport.h"
#include "ui/screens/UninstallDate.h"
#include "ui/toolkit/LayerButtonCtrl.h"
#include "ui/toolkit/LayerCheckboxCtrl.h"
#include "ui/toolkit/LayerImageCtrl.h"
#include "ui/toolkit/ResManager.h"
#include "ui/toolkit/SkinTable.h"

using screens::Box;

namespace {

constexpr int kTallBackground = 305;
constexpr int kShortBackground = 306;
constexpr int kCloseImage = 301;
constexpr int kMinimiseImage = 302;
constexpr int kSolveImage = 323;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kContinueColour = 0xFFC44C;

// What belongs to each problem code (1 to 4): its statistics when its tile is
// chosen and when its remedy is opened. The tile id is code + 1007, its
// picture code + 307.
struct ProblemFacts {
    const wchar_t* selectAction;
    const wchar_t* solveAction;
};
// Rows are in code order, so a problem code c uses row c - 1, which is also selectedProblem_.
constexpr ProblemFacts kProblems[] = {
    {L"ads_overmuch_click", L"ads_select_solve"},
    {L"paper_bean_lose", L"paper_bean_solve"},
    {L"need_pay_click", L"pay_selset_solve"},
    {L"get_vip_click", L"get_vip_success"},
};
constexpr int kTileIdOffset = 1007;
constexpr int kTileImageOffset = 307;

std::vector<int> ProblemsFromService() {
    std::vector<int> options;
    // Without the feedback config singleton, the built-in default options are used.
    if (UninstallFeedbackConfig* config = UninstallFeedbackConfig::Instance()) config->GetFeedback(options);
    else options = UninstallFeedbackConfig::DefaultOptions();
    return options;
}

}  // namespace

CMainWnd::CMainWnd(IUninstallTask& task)
    : task_(task),
      questionnaire_(task),
      progress_(task),
      problemSource_(&ProblemsFromService),
      retentionFactory_([&task](int problemIndex) -> std::unique_ptr<IRetentionWnd> {
          return CreateRetentionWindow(problemIndex, task);
      }) {}

// The retention, questionnaire and progress windows are destroyed before this window.
CMainWnd::~CMainWnd() {
    if (retention_) retention_->DestroyWnd();
    questionnaire_.DestroyWnd();
    progress_.DestroyWnd();
    if (IsWindow()) ::DestroyWindow(GetHwnd());
}

// Keeps the first occurrence of each code from 1 to 4, in order: {3, 0, 3, 5, 1} gives {3, 1}.
std::vector<int> CMainWnd::UsableProblems(const std::vector<int>& offered) {
    std::vector<int> usable;
    for (int code : offered) {
        if (code < 1 || code > 4) continue;
        if (std::find(usable.begin(), usable.end(), code) != usable.end()) continue;
        usable.push_back(code);
    }
    return usable;
}

void CMainWnd::OnLayerCreate() {
    // With no source, no tiles are built and selectedProblem_ stays -1, so "解决问题" does nothing.
    std::vector<int> offered = problemSource_ ? problemSource_() : std::vector<int>();
    problems_ = UsableProblems(offered);
    std::wstring shown;
    // Joins the codes for the log, e.g. {3, 1} becomes "3,1".
    for (int code : problems_) shown += (shown.empty() ? L"" : L",") + std::to_wstring(code);
    WriteLog(L"main window: problems [%s] of %u offered", shown.c_str(), static_cast<unsigned>(offered.size()));
    // 0 to 2 problems give 380 pixels, 3 or 4 give 468. Height_ must be set before BuildControls,
    // which places the background and buttons from it.
    height_ = problems_.size() < 3 ? kShortHeight : kTallHeight;
    ::SetWindowPos(GetHwnd(), nullptr, 0, 0, kWidth, height_, SWP_NOMOVE | SWP_NOREDRAW | SWP_NOZORDER | SWP_NOACTIVATE);
    BuildControls();
    BuildTiles();

    // Centring uses the final size: on a 1920-wide screen, x = (1920 - 542) / 2 = 689.
    int x = (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    int y = (::GetSystemMetrics(SM_CYSCREEN) - height_) / 2;
    ::SetWindowPos(GetHwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    questionnaire_.SetNotifyWnd(GetHwnd());
    progress_.SetNotifyWnd(GetHwnd());
    if (IsSilentRun()) {
        // The questionnaire skips itself and passes on at once: the removal
        // starts without any screen.
        screenState_ = kStateQuestionnaire;
        questionnaire_.SetAnchorWnd(GetHwnd());
        questionnaire_.ShowWnd();
    } else {
        ::ShowWindow(GetHwnd(), SW_SHOWNORMAL);
    }

    // The upload manager's copy of the network library: the questionnaire's
    // answer goes up through it.
    if (CUpLoadMgr* uploads = CUpLoadMgr::Instance()) uploads->LoadForMainWindow();
    // The removal config is requested only for questionnaire partners, with the install directory
    // as its key.
    if (feedback::IsQuestionnairePartner(feedback::ReadPartnerId())) {
        wchar_t installDir[MAX_PATH] = {};
        task_.GetInstallDir(installDir, MAX_PATH);
        if (CUninstallConfig* config = CUninstallConfig::Instance()) config->RequestConfig(installDir);
    }
}

void CMainWnd::BuildControls() {
    using namespace screens;
    // 380 is below 401 and picks the short background; 468 picks the tall one.
    AddImage(*this, NextDecorativeId(), Box(0, 0, kWidth, height_),
             height_ < 401 ? kShortBackground : kTallBackground, CLayerImageCtrl::kNatural);
    AddLabel(*this, NextDecorativeId(), Box(110, 80, 542, 50),
             L"您在使用的过程中遇到了什么问题吗？\n        给我们个机会帮您解决", TextLook{kWhite, skin::kFont18, 0});
    AddButton(*this, kCloseId, CloseButtonBox(kWidth), kCloseImage, L"", kWhite, skin::kFont14);
    AddButton(*this, kMinimiseId, MinimiseButtonBox(kWidth), kMinimiseImage, L"", kWhite, skin::kFont14);
    HCURSOR hand = SkinCursor(skin::kHandCursor);
    AddButton(*this, kContinueId, Box(320, height_ - 50, 96, 35), -1, L"继续卸载", kContinueColour, skin::kFont14)
        ->SetCursor(hand);
    AddButton(*this, kSolveId, Box(420, height_ - 50, 96, 35), kSolveImage, L"解决问题", kWhite, skin::kFont14)
        ->SetCursor(hand);
}

void CMainWnd::BuildTiles() {
    const int count = static_cast<int>(problems_.size());
    // One row of tiles sits at 189, two rows start at 182.
    const int top = count < 3 ? 189 : 182;
    for (int i = 0; i < count; ++i) {
        const int code = problems_[i];
        // Two columns 235 apart and rows 110 apart: index 0 at (65, top), 1 at (300, top), 2 at
        // (65, top + 110), 3 at (300, top + 110). The id is code + 1007.
        auto* tile = AddControl<CLayerCheckboxCtrl>(code + kTileIdOffset, (i % 2) * 235 + 65, (i / 2) * 110 + top,
                                                    198, 108);
        tile->SetImage(SkinImage(code + kTileImageOffset));
        // The first tile starts checked and selected: for problems {3, 1}, tile 1010 is checked
        // and selectedProblem_ becomes 2.
        if (i == 0) {
            tile->SetCheck(true, false);
            selectedProblem_ = code - 1;
        }
    }
}

void CMainWnd::DrawBackground(HDC dc, const RECT& client) { FillLayerRect(dc, client, kWhite); }

LRESULT CMainWnd::OnTile(WORD, WORD id, HWND, bool&) {
    // The tiles act as one radio group: the clicked one ends checked whatever
    // its own toggle did.
    selectedProblem_ = id - kFirstTileId;
    for (int tileId = kFirstTileId; tileId <= kLastTileId; ++tileId) {
        auto* tile = static_cast<CLayerCheckboxCtrl*>(GetRootView()->FindChild(tileId));
        // Ids without a tile find no child and are skipped.
        if (tile && tile->IsVisible()) tile->SetCheck(tileId == id, true);
    }
    screens::ReportAction(kProblems[id - kFirstTileId].selectAction);
    return 0;
}

LRESULT CMainWnd::OnSolve(WORD, WORD, HWND, bool&) {
    // Any earlier retention window is destroyed, so at most one exists at a time.
    if (retention_ && retention_->GetWindow() && ::IsWindow(retention_->GetWindow())) retention_->DestroyWnd();
    retention_.reset();
    // -1 means no tile was ever built.
    if (selectedProblem_ < 0 || selectedProblem_ > 3) return 0;
    retention_ = retentionFactory_ ? retentionFactory_(selectedProblem_) : nullptr;
    if (!retention_) {
        WriteLog(L"main window: no remedy offered for problem %d", selectedProblem_ + 1);
        return 0;
    }
    // Index 0 is problem code 1, whose choice is recorded before its window opens.
    if (selectedProblem_ == 0) RecordFewerAdsChoice();
    screens::ReportAction(kProblems[selectedProblem_].solveAction);
    ::ShowWindow(GetHwnd(), SW_HIDE);
    retention_->SetNotifyWnd(GetHwnd());
    retention_->SetAnchorWnd(GetHwnd());
    retention_->ShowWnd();
    screenState_ = kStateRetention;
    return 0;
}

LRESULT CMainWnd::OnContinue(WORD, WORD, HWND, bool&) {
    // Only the main screen acts, so a repeated click cannot reopen the questionnaire.
    if (screenState_ != kStateMain) return 0;
    screens::ReportAction(L"continue_uninstall");
    ::ShowWindow(GetHwnd(), SW_HIDE);
    questionnaire_.SetAnchorWnd(GetHwnd());
    questionnaire_.ShowWnd();
    screenState_ = kStateQuestionnaire;
    return 0;
}

LRESULT CMainWnd::OnCloseButton(WORD, WORD, HWND, bool&) {
    screens::ReportAction(L"uninst_cancel_start");
    OnClose();
    return 0;
}

LRESULT CMainWnd::OnMinimise(WORD, WORD, HWND, bool&) {
    ::ShowWindow(GetHwnd(), SW_MINIMIZE);
    return 0;
}

LRESULT CMainWnd::OnResult(UINT, WPARAM code, LPARAM detail, bool&) {
    // Only the questionnaire's code with a nonzero detail moves on. Every other result, including
    // a retention window's, ends the program through OnClose.
    if (code == CQuestionWnd::kResultCode && detail != 0) {
        // Only the questionnaire that is up may start the removal.
        if (screenState_ == kStateQuestionnaire) {
            // The progress window is anchored on the questionnaire, not on the hidden main window.
            progress_.SetAnchorWnd(questionnaire_.GetHwnd());
            progress_.ShowWnd();
            screenState_ = kStateProgress;
        }
        return 0;
    }
    OnClose();
    return 0;
}

HWND CMainWnd::CurrentScreenWindow() {
    switch (screenState_) {
        case kStateRetention: return retention_ ? retention_->GetWindow() : nullptr;
        case kStateQuestionnaire: return questionnaire_.GetHwnd();
        case kStateProgress: return progress_.GetHwnd();
        default: return GetHwnd();
    }
}

// Sent by a second instance: it restores, shows and raises whichever screen is current, not always
// this window.
LRESULT CMainWnd::OnActivateMain(UINT, WPARAM, LPARAM, bool&) {
    WriteLog(L"main window: raised by another instance");
    HWND window = CurrentScreenWindow();
    if (!window || !::IsWindow(window)) return 0;
    if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
    if (!::IsWindowVisible(window)) ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    return 0;
}

LRESULT CMainWnd::OnCloseMessage(UINT, WPARAM, LPARAM, bool&) {
    OnClose();
    return 0;
}

LRESULT CMainWnd::OnKeyDown(UINT, WPARAM key, LPARAM, bool& handled) {
    if (key != VK_ESCAPE) {
        handled = false;
        return 0;
    }
    ::PostMessageW(GetHwnd(), WM_COMMAND, MAKEWPARAM(kCloseId, 0), 0);
    return 0;
}

void CMainWnd::OnClose() {
    // Stops a second run, e.g. a WM_CLOSE sent while WaitForRealEnd answers sent messages.
    if (closing_) return;
    if (screenState_ == kStateProgress && !progress_.IsFinished()) {
        // Nothing cancels a removal: ending now would cut it off half way.
        WriteLog(L"main window: close refused while the removal runs");
        return;
    }
    closing_ = true;
    ::ShowWindow(GetHwnd(), SW_HIDE);
    if (CUninstallConfig* config = CUninstallConfig::Instance()) config->DropRequest();
    CInstanceMutex::Process().ReleaseAll();
    WriteLog(L"CMainWnd::OnClose");
    if (HANDLE endEvent = progress_.EndEvent()) WaitForRealEnd(endEvent);
    WriteLog(L"CMainWnd::OnClose finish");
    // The task's callback is detached before the window it notifies is destroyed.
    task_.DetachCallback();
    ::DestroyWindow(GetHwnd());
    ::PostQuitMessage(0);
}

void CMainWnd::WaitForRealEnd(HANDLE endEvent) {
    // Messages sent from other threads are still answered while waiting, so
    // nothing that sends to this thread can hang on it; posted ones wait.
    const DWORD start = ::GetTickCount();
    for (;;) {
        // The remaining time is recomputed on every pass, so answering sent messages does not
        // extend the total wait; the unsigned subtraction also holds across a GetTickCount wrap.
        DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= kRealEndWaitMs) {
            WriteLog(L"main window: the engine did not report its end in time");
            return;
        }
        DWORD which = ::MsgWaitForMultipleObjects(1, &endEvent, FALSE, kRealEndWaitMs - elapsed, QS_SENDMESSAGE);
        // Ends when the event is signalled, on timeout or on failure; only WAIT_OBJECT_0 + 1, a
        // pending sent message, loops again.
        if (which != WAIT_OBJECT_0 + 1) return;
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}
