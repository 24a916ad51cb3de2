// The first screen and the coordinator of all others. It asks whether a
// problem made the user leave, offers up to four problems (chosen by the
// feedback service) as selectable tiles, and has "解决问题" (a retention window
// for the selected problem) and "继续卸载" (the questionnaire, then the
// progress window). It owns the questionnaire and the progress window,
// receives every screen's outcome (WM_WND_RESULT) and ends the program.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "base/ProductFacts.h"
#include "engine/IUninstallTask.h"
#include "ui/screens/IRetentionWnd.h"
#include "ui/screens/ProgressWnd.h"
#include "ui/screens/QuestionWnd.h"
#include "ui/toolkit/IBaseWnd.h"
#include "ui/toolkit/LayerWindowBase.h"

class CMainWnd final : public CLayerWindowBase<CMainWnd> {
public:
    DECLARE_WND_CLASS_NAME(product::kMainWindowClass)

    static constexpr int kWidth = 542;
    static constexpr int kShortHeight = 380;  // fewer than 3 problems
    static constexpr int kTallHeight = 468;
    enum ControlId : int {
        kSolveId = 1001,
        kContinueId = 1003,
        kCloseId = 1004,
        kMinimiseId = 1007,
        kFirstTileId = 1008,  // tile id = problem code + 1007
        kLastTileId = 1011,
    };
    enum ScreenState : int { kStateMain = 1, kStateRetention = 2, kStateQuestionnaire = 3, kStateProgress = 4 };
    // Longest wait for the engine's final notification when the program ends.
    static constexpr DWORD kRealEndWaitMs = 1200000;

    // The problem codes the service offers (waits at most 2000 ms for them).
    using ProblemSource = std::function<std::vector<int>()>;
    // The retention window of a problem index (0 to 3); null when none is offered.
    using RetentionFactory = std::function<std::unique_ptr<IRetentionWnd>(int problemIndex)>;

    explicit CMainWnd(IUninstallTask& task);
    ~CMainWnd() override;

    BEGIN_MSG_MAP(CMainWnd)
        CHAIN_MSG_MAP(BaseWindow)
        COMMAND_RANGE_HANDLER(kFirstTileId, kLastTileId, OnTile)
        COMMAND_ID_HANDLER(kSolveId, OnSolve)
        COMMAND_ID_HANDLER(kContinueId, OnContinue)
        COMMAND_ID_HANDLER(kCloseId, OnCloseButton)
        COMMAND_ID_HANDLER(kMinimiseId, OnMinimise)
        MESSAGE_HANDLER(WM_WND_RESULT, OnResult)
        MESSAGE_HANDLER(WM_ACTIVATE_MAIN, OnActivateMain)
        MESSAGE_HANDLER(WM_CLOSE, OnCloseMessage)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    END_MSG_MAP()

    // Seams: where the problems and the retention windows come from.
    void SetProblemSource(ProblemSource source) { problemSource_ = std::move(source); }
    void SetRetentionFactory(RetentionFactory factory) { retentionFactory_ = std::move(factory); }

    // The codes the main window shows: 1 to 4 only, each once, in the
    // service's order (an id outside them would take another control's id or
    // an unrelated picture).
    static std::vector<int> UsableProblems(const std::vector<int>& offered);

    int ScreenStateNow() const { return screenState_; }
    int SelectedProblem() const { return selectedProblem_; }
    const std::vector<int>& Problems() const { return problems_; }
    CQuestionWnd& Questionnaire() { return questionnaire_; }
    CProgressWnd& Progress() { return progress_; }

    void OnLayerCreate() override;
    void DrawBackground(HDC dc, const RECT& client) override;

private:
    LRESULT OnTile(WORD, WORD id, HWND, bool&);
    LRESULT OnSolve(WORD, WORD, HWND, bool&);
    LRESULT OnContinue(WORD, WORD, HWND, bool&);
    LRESULT OnCloseButton(WORD, WORD, HWND, bool&);
    LRESULT OnMinimise(WORD, WORD, HWND, bool&);
    LRESULT OnResult(UINT, WPARAM wParam, LPARAM lParam, bool&);
    LRESULT OnActivateMain(UINT, WPARAM, LPARAM, bool&);
    LRESULT OnCloseMessage(UINT, WPARAM, LPARAM, bool&);
    LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, bool&);

    void BuildControls();
    void BuildTiles();
    void OnClose();
    void WaitForRealEnd(HANDLE endEvent);
    HWND CurrentScreenWindow();
    int NextDecorativeId() { return nextDecorativeId_++; }

    IUninstallTask& task_;
    CQuestionWnd questionnaire_;
    CProgressWnd progress_;
    int screenState_ = kStateMain;
    int selectedProblem_ = -1;
    std::vector<int> problems_;
    int height_ = kShortHeight;
    std::unique_ptr<IRetentionWnd> retention_;
    ProblemSource problemSource_;
    RetentionFactory retentionFactory_;
    bool closing_ = false;
    int nextDecorativeId_ = 3000;
};
