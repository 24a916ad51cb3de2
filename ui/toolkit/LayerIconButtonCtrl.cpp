/*
 * Draws the button's icon for its current state, falling back to the normal icon, centred
 * vertically and shifted by the icon offsets. The caption then starts 3 pixels past the icon's
 * frame width.
 */
#include "ui/toolkit/LayerIconButtonCtrl.h"

#include "ui/toolkit/Image.h"

void CLayerIconButtonCtrl::SetIcons(CImage* normal, CImage* hover, CImage* pressed, CImage* disabled) {
    icons_[0] = normal;
    icons_[1] = hover;
    icons_[2] = pressed;
    icons_[3] = disabled;
}

void CLayerIconButtonCtrl::Draw(HDC dc) {
    int state = StateIndex();
    // A null icon for the state falls back to icons_[0].
    CImage* icon = icons_[state] ? icons_[state] : icons_[0];
    int textLeft = rect_.left;
    if (icon && icon->IsValid()) {
        int x = rect_.left + iconOffsetX_;
        // Example: a 30-high control with a 16-high icon and zero offset puts the icon 7 pixels
        // below the top.
        int y = rect_.top + (rect_.bottom - rect_.top - icon->GetHeight()) / 2 + iconOffsetY_;
        icon->DrawFrame(dc, x, y, icon->GetFrameWidth(), icon->GetHeight(), 0);
        // Without a valid icon, the text starts at the control's left edge.
        textLeft = x + icon->GetFrameWidth() + 3;
    }
    if (text_.empty() || !font_) return;
    RECT textRect = TextRect();
    textRect.left = textLeft;
    DrawLayerText(dc, text_, textRect, font_, StateTextColor(), format_);
}
