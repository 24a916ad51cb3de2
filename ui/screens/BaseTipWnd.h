// The base of the four retention windows: a drawn pop-up placed over the main
// window, with the header picture, the close and minimise buttons, and the
// content each window builds. Every retention window ends the program: when it
// closes itself it hides and tells its notify window WM_WND_RESULT(2, 0).
#pragma once

#include <windows.h>

#include "ui/screens/IRetentionWnd.h"
#include "ui/toolkit/LayerWindowBase.h"

class CLayerButtonCtrl;
class CLayerControlGroup;
class CLayerImageCtrl;
class CLayerLabelCtrl;

class CBaseTipWnd : public CLayerWindowBase<CBaseTipWnd>, public IRetentionWnd {
public:
    // Fixed control ids.
    enum : int {
        kHeaderImageId = 121,
        kCloseId = 122,
        kMinimizeId = 123,
        kActionId = 201,  // the content's main button
        kContentGroupId = 202,
    };

    ~CBaseTipWnd() override = default;

    // IBaseWnd. ShowWnd creates the window when needed (it then places itself
    // on the anchor window), shows it and reports "uninst_cancel_set"; HideWnd
    // hides a hosted input window too.
    void ShowWnd() override;
    void HideWnd() override;
    void SetNotifyWnd(HWND notify) override { notifyWnd_ = notify; }
    void SetAnchorWnd(HWND anchor) override { anchorWnd_ = anchor; }
    void DestroyWnd() override;
    // IRetentionWnd.
    HWND GetWindow() override { return GetHwnd(); }

    int Width() const { return width_; }
    int Height() const { return height_; }
    CLayerControlGroup* ContentGroup() const { return content_; }
    CLayerImageCtrl* HeaderImage() const { return header_; }

    BEGIN_MSG_MAP(CBaseTipWnd)
        CHAIN_MSG_MAP(BaseWindow)
        COMMAND_ID_HANDLER(kCloseId, OnCloseCommand)
        COMMAND_ID_HANDLER(kMinimizeId, OnMinimizeCommand)
        MESSAGE_HANDLER(WM_MOVE, OnMove)
        MESSAGE_HANDLER(WM_WINDOWPOSCHANGED, OnWindowPosChanged)
    END_MSG_MAP()

    void OnLayerCreate() override;
    // The controls draw the whole window.
    void DrawBackground(HDC, const RECT&) override {}

protected:
    CBaseTipWnd(int width, int height) : width_(width), createdHeight_(height), height_(height) {}

    // Each retention window has a window class of its own.
    virtual WindowClassInfo& ClassInfo() = 0;
    // Builds the window's content; the common controls exist by then.
    virtual void BuildContent() = 0;
    // The input window laid over the content, if the window hosts one.
    virtual HWND HostedInputWindow() { return nullptr; }

    // Puts the hosted input window over the content area: this window's
    // screen position plus (1, 46).
    void PlaceHostedInput();

    // Hides the window and tells the notify window that the user is done.
    void CloseTip();

    // Builders, in the coordinates of `parent` (the root view when null).
    int NextId() { return nextId_++; }
    CLayerControlGroup* AddGroup(int id, int x, int y, int width, int height, CLayerControlGroup* parent = nullptr);
    CLayerButtonCtrl* AddPicture(int imageId, int x, int y, int width, int height, CLayerControlGroup* parent);
    // A wide button: image 304, font 1009, white caption centred.
    CLayerButtonCtrl* AddWideButton(int id, int x, int y, const wchar_t* caption, CLayerControlGroup* parent);
    // A note: centred at the top, wrapping.
    CLayerLabelCtrl* AddNote(int x, int y, int width, int height, const wchar_t* text, COLORREF colour, int fontId,
                             CLayerControlGroup* parent);
    void SetContentGroup(CLayerControlGroup* group) { content_ = group; }

    // The result state of the windows that host an input window: 542 x 300
    // without moving, the header over the new client area with `nineGridCentre`,
    // the content shown, the input window hidden.
    void ShowResultContent(const RECT& nineGridCentre);

private:
    LRESULT OnCloseCommand(WORD, WORD, HWND, bool&);
    LRESULT OnMinimizeCommand(WORD, WORD, HWND, bool&);
    LRESULT OnMove(UINT, WPARAM, LPARAM, bool&);
    LRESULT OnWindowPosChanged(UINT, WPARAM, LPARAM, bool& handled);
    void PlaceOnAnchor();
    // Puts a visible hosted input window directly above this window.
    void RaiseHostedInput();

    HWND notifyWnd_ = nullptr;
    HWND anchorWnd_ = nullptr;
    const int width_;
    const int createdHeight_;  // the height of the window's first state
    int height_;
    CLayerControlGroup* content_ = nullptr;
    CLayerImageCtrl* header_ = nullptr;
    int nextId_ = 1000;
    bool inputHiddenWhileMinimised_ = false;
};

// A window class per retention window class: each final window returns
// RetentionWindowClass<Itself>() from ClassInfo.
template <class Window>
WindowClassInfo& RetentionWindowClass() {
    static WindowClassInfo info;
    return info;
}
