// A progress bar: background (picture in three parts or colour), a bar whose
// length is position / maximum of the inner length (at least 1 %, at most the
// whole), and an optional percentage text.
#pragma once

#include <cstdint>

#include "ui/toolkit/LayerControlBase.h"

class CImage;

class CLayerProgress : public CLayerControlBase {
public:
    enum Orientation : int { kLeftToRight = 0, kRightToLeft = 1, kTopToBottom = 2, kBottomToTop = 3 };

    CLayerProgress() : CLayerControlBase(kProgress) {}

    virtual void SetPos(uint64_t position, bool redraw);
    uint64_t GetPos() const { return position_; }
    void SetRange(uint64_t maximum, bool redraw);
    uint64_t GetRange() const { return maximum_; }
    void SetOrientation(int orientation) { orientation_ = orientation; }
    void SetBackgroundImage(CImage* image, int cap1, int cap2);
    void SetBackgroundColor(COLORREF colour) { backgroundColor_ = colour; }
    void SetBarImage(CImage* image, int cap1, int cap2);
    void SetBarColor(COLORREF colour) { barColor_ = colour; }
    void SetBarInsets(int left, int top, int right, int bottom) { barInsets_ = {left, top, right, bottom}; }
    // Repeats the bar picture at its own size, `gap` pixels apart.
    void SetTiled(bool tiled, int gap) { tiled_ = tiled, tileGap_ = gap; }
    void SetBackgroundOnTop(bool onTop) { backgroundOnTop_ = onTop; }
    void SetShowText(bool show) { showText_ = show; }
    // printf format applied to the percentage as a double ("%.1f%%").
    void SetTextFormatString(const std::wstring& format) { textFormatString_ = format; }
    // The percentage text as drawn (the real one, also above 100 %).
    std::wstring GetProgressText() const;

    void Draw(HDC dc) override;

protected:
    explicit CLayerProgress(int kind) : CLayerControlBase(kind) {}
    // The bar rectangle for a position, anchored at the orientation's start.
    RECT BarRect(uint64_t position) const;
    void DrawBackground(HDC dc);
    void DrawBar(HDC dc, const RECT& bar);

    int orientation_ = kLeftToRight;
    CImage* backgroundImage_ = nullptr;
    int backgroundCaps_[2] = {0, 0};
    COLORREF backgroundColor_ = kNoColor;
    CImage* barImage_ = nullptr;
    int barCaps_[2] = {0, 0};
    COLORREF barColor_ = kNoColor;
    RECT barInsets_ = {0, 0, 0, 0};
    bool tiled_ = false;
    int tileGap_ = 0;
    uint64_t maximum_ = 100;
    uint64_t position_ = 0;
    bool backgroundOnTop_ = false;
    bool showText_ = false;
    std::wstring textFormatString_ = L"%.1f%%";
};
