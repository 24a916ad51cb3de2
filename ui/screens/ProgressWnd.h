// The screen of the removal itself: it starts the engine when it appears,
// shows "正在卸载..." with a progress bar while the engine reports, and at the
// end either a closing page with "完成" or the offer of an online
// questionnaire. It records the uninstall date and reports the end. It cannot
// be closed before the end. In a silent run it starts the engine without a
// window and reports its end at once.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "base/WinHandle.h"
#include "engine/IUninstallTask.h"
#include "ui/toolkit/IBaseWnd.h"
#include "ui/toolkit/LayerWindowBase.h"

class CLayerControlGroup;
class CLayerProgress;

class CProgressWnd final : public CLayerWindowBase<CProgressWnd, CLayeredPopupTraits>,
                           public IBaseWnd,
                           public IUninstallCallback {
public:
    static constexpr int kWidth = 542;
    static constexpr int kHeight = 255;
    enum ControlId : int {
        kCloseId = 1000,
        kProgressId = 1001,
        kStatusId = 1002,
        kDoneId = 1003,
        kEndTextId = 1004,
        kDeclineId = 1005,
        kAcceptId = 1006,
    };
    // The result this screen posts to its notify window: WM_WND_RESULT(4, 0).
    static constexpr WPARAM kResultCode = 4;

    static const wchar_t kEndText[];
    static const wchar_t kFailedText[];

    explicit CProgressWnd(IUninstallTask& task);
    ~CProgressWnd() override;

    BEGIN_MSG_MAP(CProgressWnd)
        CHAIN_MSG_MAP(BaseWindow)
        COMMAND_ID_HANDLER(kCloseId, OnCloseButton)
        COMMAND_ID_HANDLER(kDoneId, OnDone)
        COMMAND_ID_HANDLER(kDeclineId, OnDone)
        COMMAND_ID_HANDLER(kAcceptId, OnAccept)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    END_MSG_MAP()

    // IBaseWnd
    void ShowWnd() override;
    void HideWnd() override;
    void SetNotifyWnd(HWND notify) override { notifyWnd_ = notify; }
    void SetAnchorWnd(HWND anchor) override { anchorWnd_ = anchor; }
    void DestroyWnd() override;

    // IUninstallCallback
    void OnUninstallStart() override;
    void OnUninstallProgress(int percent) override;
    void OnUninstallEnd() override;
    // Worker thread, under the engine's lock: only sets the end event.
    void OnRealUninstallEnd() override;

    // Set (manual reset) when the engine has really finished; null until the
    // removal reported its end.
    HANDLE EndEvent() const { return endEvent_.get(); }
    // The removal has ended: the screen may be closed.
    bool IsFinished() const { return finished_; }
    const std::wstring& InstallDate() const { return installDate_; }

    // Where the outcome of the engine's run is read at its end: true when the
    // product was removed. Until the engine reports an outcome every run that
    // reaches its end counts as done.
    void SetRunOutcomeSource(std::function<bool()> removalSucceeded) { removalSucceeded_ = std::move(removalSucceeded); }

    void OnLayerCreate() override;
    void DrawBackground(HDC dc, const RECT& client) override;

private:
    LRESULT OnCloseButton(WORD, WORD, HWND, bool&);
    LRESULT OnDone(WORD, WORD, HWND, bool&);
    LRESULT OnAccept(WORD, WORD, HWND, bool&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, bool&);
    LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, bool&);

    void BuildControls();
    void ReportEndOfRemoval();
    void ShowEndPage(bool succeeded);
    void Finish();
    int NextDecorativeId() { return nextDecorativeId_++; }

    IUninstallTask& task_;
    HWND anchorWnd_ = nullptr;
    HWND notifyWnd_ = nullptr;
    bool finished_ = false;
    bool started_ = false;
    bool endPageShown_ = false;
    CLayerControlGroup* offerGroup_ = nullptr;
    CLayerProgress* progress_ = nullptr;
    win::UniqueHandle endEvent_;
    std::wstring installDate_;
    std::function<bool()> removalSucceeded_;
    int nextDecorativeId_ = 3000;
};
