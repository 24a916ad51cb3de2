/*
 * Draws a progress bar in up to four steps: a background, a bar whose length is the position's
 * share of the maximum in one of four directions, an optional percentage caption, and optionally
 * the background again on top. A maximum of zero draws neither the bar nor the text.
 */
#include "ui/toolkit/LayerProgress.h"

#include <cwchar>

#include "ui/toolkit/Image.h"
#include "ui/toolkit/LayerDraw.h"

void CLayerProgress::SetPos(uint64_t position, bool redraw) {
    // An unchanged value skips the invalidate.
    if (position == position_) return;
    position_ = position;
    if (redraw) Invalidate(nullptr);
}

void CLayerProgress::SetRange(uint64_t maximum, bool redraw) {
    if (maximum == maximum_) return;
    maximum_ = maximum;
    if (redraw) Invalidate(nullptr);
}

void CLayerProgress::SetBackgroundImage(CImage* image, int cap1, int cap2) {
    backgroundImage_ = image;
    backgroundCaps_[0] = cap1;
    backgroundCaps_[1] = cap2;
}

void CLayerProgress::SetBarImage(CImage* image, int cap1, int cap2) {
    barImage_ = image;
    barCaps_[0] = cap1;
    barCaps_[1] = cap2;
}

std::wstring CLayerProgress::GetProgressText() const {
    // A maximum of zero gives empty text and avoids dividing by it.
    if (maximum_ == 0) return std::wstring();
    wchar_t buffer[64] = {};
    double percent = static_cast<double>(position_) / static_cast<double>(maximum_) * 100.0;
    // The format gets one double. Example: 25 of 200 passes 12.5. A count of 63 keeps the last of
    // the zeroed 64 characters as the terminator when output is truncated.
    _snwprintf(buffer, 63, textFormatString_.c_str(), percent);
    return buffer;
}

RECT CLayerProgress::BarRect(uint64_t position) const {
    RECT inner = {rect_.left + barInsets_.left, rect_.top + barInsets_.top, rect_.right - barInsets_.right,
                  rect_.bottom - barInsets_.bottom};
    // Clamped to the maximum, so the bar stays within the inset area.
    uint64_t effective = position > maximum_ ? maximum_ : position;
    double fraction = static_cast<double>(effective) / static_cast<double>(maximum_);
    // At least 1% is drawn. Example: a 300-pixel inner length at position 0 still shows 3 pixels.
    if (fraction < 0.01) fraction = 0.01;
    bool vertical = orientation_ == kTopToBottom || orientation_ == kBottomToTop;
    int innerLength = vertical ? inner.bottom - inner.top : inner.right - inner.left;
    double product = innerLength * fraction;
    // A negative inner length, from insets larger than the control, gives a zero-length bar.
    int length = product > 0 ? static_cast<int>(product) : 0;
    RECT bar = inner;
    switch (orientation_) {
        case kRightToLeft: bar.left = inner.right - length; break;
        case kTopToBottom: bar.bottom = inner.top + length; break;
        case kBottomToTop: bar.top = inner.bottom - length; break;
        // Any other orientation grows from the inner left edge.
        default: bar.right = inner.left + length; break;
    }
    return bar;
}

void CLayerProgress::DrawBackground(HDC dc) {
    bool vertical = orientation_ == kTopToBottom || orientation_ == kBottomToTop;
    // Vertical orientations slice the background picture along y.
    if (backgroundImage_) DrawThreePart(dc, backgroundImage_, rect_, backgroundCaps_[0], backgroundCaps_[1], vertical);
    else FillLayerRect(dc, rect_, backgroundColor_);  // an unset colour fills white
}

void CLayerProgress::DrawBar(HDC dc, const RECT& bar) {
    bool vertical = orientation_ == kTopToBottom || orientation_ == kBottomToTop;
    if (barImage_ && barImage_->IsValid()) {
        if (!tiled_) {
            // Not tiled: the picture is stretched over the bar in three parts.
            DrawThreePart(dc, barImage_, bar, barCaps_[0], barCaps_[1], vertical);
            return;
        }
        // Tiles clipped to the bar.
        int saved = ::SaveDC(dc);
        ::IntersectClipRect(dc, bar.left, bar.top, bar.right, bar.bottom);
        // The step is the picture's size along the bar plus the gap. A step of zero or less skips
        // tiling, so the loop cannot spin forever.
        int step = (vertical ? barImage_->GetHeight() : barImage_->GetWidth()) + tileGap_;
        if (step > 0) {
            // The last tile can run past the bar's end; the clip set above cuts it.
            for (int offset = 0; offset < (vertical ? bar.bottom - bar.top : bar.right - bar.left); offset += step) {
                int x = vertical ? bar.left : bar.left + offset;
                int y = vertical ? bar.top + offset : bar.top;
                barImage_->DrawPart(dc, x, y, barImage_->GetWidth(), barImage_->GetHeight(), 0, 0,
                                    barImage_->GetWidth(), barImage_->GetHeight());
            }
        }
        ::RestoreDC(dc, saved);
    } else if (barColor_ != kNoColor) {
        // With no bar picture and an unset bar colour, no bar is drawn.
        FillLayerRect(dc, bar, barColor_);
    }
}

void CLayerProgress::Draw(HDC dc) {
    // With backgroundOnTop_, the background is drawn after the bar and text instead of first.
    if (!backgroundOnTop_) DrawBackground(dc);
    if (maximum_ != 0) DrawBar(dc, BarRect(position_));
    if (showText_ && font_ && maximum_ != 0)
        DrawLayerText(dc, GetProgressText(), TextRect(), font_, textColor_, format_);
    if (backgroundOnTop_) DrawBackground(dc);
}
