// The questionnaire between the decision to continue and the removal: six
// reasons for leaving, a suggestion box, the keep choices (favourites, and the
// game library when the game centre belongs to this product), "取消卸载" and
// "卸载". "卸载" hands the keep choices to the uninstall task, sends the
// answers to the feedback service (the reason request and the encrypted
// answer upload, both asynchronous) and tells the main window to go on. In a
// silent run the screen is skipped.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/IUninstallTask.h"
#include "net/HttpRequestSlot.h"
#include "net/Uploader.h"
#include "netlib/include/HttpInterfaces.h"
#include "ui/toolkit/EditEx.h"
#include "ui/toolkit/IBaseWnd.h"
#include "ui/toolkit/LayerWindowBase.h"

// The suggestion box: the edit control that also passes Esc to its screen,
// so Esc does what the close button does wherever the focus is.
class CSuggestionEdit : public CEditEx {
public:
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

class CQuestionWnd final : public CLayerWindowBase<CQuestionWnd>, public IBaseWnd, public IHttpTaskCallback {
public:
    static constexpr int kWidth = 542;
    static constexpr int kHeight = 378;
    static constexpr int kReasonCount = 6;
    enum ControlId : int {
        kFirstReasonId = 1000,  // reasons 1000 to 1005
        kKeepFavouritesId = 1006,
        kKeepGameLibraryId = 1008,
        kCancelId = 1009,
        kUninstallId = 1010,
        kCloseId = 1011,
        kMinimiseId = 1012,
        kSuggestionId = 2000,
    };
    // The result this screen posts to its notify window: WM_WND_RESULT(3, 1)
    // to go on to the removal, (3, 0) to end.
    static constexpr WPARAM kResultCode = 3;
    static constexpr int kMaxSuggestionChars = 260;
    static const wchar_t* const kReasons[kReasonCount];

    explicit CQuestionWnd(IUninstallTask& task);
    ~CQuestionWnd() override;

    BEGIN_MSG_MAP(CQuestionWnd)
        CHAIN_MSG_MAP(BaseWindow)
        COMMAND_ID_HANDLER(kCancelId, OnCancel)
        COMMAND_ID_HANDLER(kCloseId, OnCancel)
        COMMAND_ID_HANDLER(kUninstallId, OnSubmit)
        COMMAND_ID_HANDLER(kMinimiseId, OnMinimise)
        COMMAND_ID_HANDLER(kTextFrameId, OnTextFrame)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    END_MSG_MAP()

    // IBaseWnd
    void ShowWnd() override;
    void HideWnd() override;
    void SetNotifyWnd(HWND notify) override { notifyWnd_ = notify; }
    void SetAnchorWnd(HWND anchor) override { anchorWnd_ = anchor; }
    void DestroyWnd() override;

    // The reason request's events (library thread): the reply is only logged.
    void OnTaskEvent(IHttpTask* task, const HttpTaskEvent* event) override;

    HWND SuggestionBox() const { return edit_.GetHwnd(); }

    // What a submission sends, from the boxes' state: the checked reason
    // numbers joined by "|" for the reason request and by "," for the upload.
    struct Answers {
        std::wstring reasons;
        std::wstring checks;
        std::wstring suggestion;  // trimmed
    };
    static Answers CollectAnswers(const std::vector<bool>& checked, const std::wstring& typedSuggestion);

    void OnLayerCreate() override;
    void DrawBackground(HDC dc, const RECT& client) override;

private:
    // The text frame is clickable: a click brings back the box that hid
    // itself when it lost the focus while empty.
    static constexpr int kTextFrameId = 2001;

    LRESULT OnCancel(WORD, WORD, HWND, bool&);
    LRESULT OnSubmit(WORD, WORD, HWND, bool&);
    LRESULT OnMinimise(WORD, WORD, HWND, bool&);
    LRESULT OnTextFrame(WORD, WORD, HWND, bool&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, bool&);
    LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, bool&);

    void BuildControls();
    void CreateSuggestionBox();
    bool IsChecked(int id);
    void End(LPARAM detail);
    int NextDecorativeId() { return nextDecorativeId_++; }

    IUninstallTask& task_;
    CSuggestionEdit edit_;
    HWND notifyWnd_ = nullptr;
    HWND anchorWnd_ = nullptr;
    CUploader uploader_;
    HttpRequestSlot reasonRequest_;
    bool ended_ = false;
    int nextDecorativeId_ = 3000;
};
