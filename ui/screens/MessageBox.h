// The program's own message box: a skinned modal dialog over dialog resource
// 249 with the product's title, one line of text and one or two buttons drawn
// as layer controls. ShowMessageBox returns the pressed button like the
// system's message box; in a silent run it shows nothing and returns -1.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "ui/toolkit/ILayerWindow.h"
#include "ui/toolkit/LayerSurface.h"

class CLayerControlRootView;
class ILayerControl;

// Button sets (the low 4 bits of the type); any other type shows only the close button.
enum MessageBoxType { kMessageOk = 0, kMessageOkCancel = 1, kMessageYesNo = 4 };
// Results.
constexpr int kMessageResultOk = 1;
constexpr int kMessageResultCancel = 2;
constexpr int kMessageResultYes = 6;
constexpr int kMessageResultNo = 7;
// The close button, Alt+F4 and Esc.
constexpr int kMessageResultClosed = 8;
// Silent run, or the dialog could not be shown.
constexpr int kMessageResultNotShown = -1;

int ShowMessageBox(const std::wstring& text, int type);

class CMessageBox final : public ILayerWindow {
public:
    static constexpr int kWidth = 542;
    static constexpr int kHeight = 255;
    static constexpr int kCloseButtonId = 1000;

    CMessageBox(const std::wstring& text, int type);
    ~CMessageBox();
    CMessageBox(const CMessageBox&) = delete;
    CMessageBox& operator=(const CMessageBox&) = delete;

    // Runs the dialog modally; its result, or -1 when it could not be created.
    int DoModal(HWND owner);

    // The buttons a type gives: the first (right, primary look) and the second
    // (left, secondary look) button's results, 0 for none.
    static void ButtonsOf(int type, int* firstResult, int* secondResult);

    // ILayerWindow
    bool GetShowControlFrames() override { return false; }
    void SetShowControlFrames(bool) override {}
    HWND GetLayerHwnd() override { return hwnd_; }
    void UpdateToolTip(bool, const std::wstring&) override {}
    bool SetLayerTimer(UINT, UINT) override { return true; }
    bool KillLayerTimer(UINT) override { return true; }
    bool PostLayerMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendLayerMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void InvalidateLayer(const RECT* rect, bool redrawBackground) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // True when the message was handled; its result in `result`.
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnInitDialog();
    void BuildControls();
    ILayerControl* AddButton(int id, const RECT& rect, int imageId, const wchar_t* caption, COLORREF textColour);
    void OnPaint();
    LRESULT OnNcHitTest(LPARAM lParam);
    void OnMouse(UINT message, WPARAM wParam, LPARAM lParam);
    bool OnCommand(WORD id);
    void StartMouseTracking();

    HWND hwnd_ = nullptr;
    std::unique_ptr<CLayerControlRootView> root_;
    ILayerControl* firstButton_ = nullptr;
    ILayerControl* secondButton_ = nullptr;
    ILayerControl* closeButton_ = nullptr;
    CLayerSurface picture_;
    bool trackingNeeded_ = true;
    int type_;
    int firstResult_ = 0;
    int secondResult_ = 0;
    std::wstring text_;
    int nextDecorativeId_ = 3000;
};
