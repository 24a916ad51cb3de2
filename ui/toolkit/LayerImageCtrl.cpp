/*
 * Draws either a picture loaded from a file, owned by the control, or one set from outside.
 * Drawing depends on the mode and goes through the LayerDraw helpers or CImage::DrawPart, with the
 * caption and its shadow on top. A button release posts a command only when clickable_.
 */
#include "ui/toolkit/LayerImageCtrl.h"

#include "ui/toolkit/LayerDraw.h"

void CLayerImageCtrl::SetImage(CImage* image, bool redraw) {
    image_ = image;
    // Bit 0 of createFlags_ resizes the control to the picture, keeping its top-left. SetRect does
    // not redraw; `redraw` below does.
    if ((createFlags_ & 1) && image && image->IsValid())
        SetRect(RECT{rect_.left, rect_.top, rect_.left + image->GetWidth(), rect_.top + image->GetHeight()}, false);
    if (redraw) Invalidate(nullptr);
}

bool CLayerImageCtrl::SetImageFile(const std::wstring& path, bool reload, bool redraw) {
    // The same path without `reload` changes nothing and reports whether the earlier load
    // succeeded.
    if (path != filePath_ || reload) {
        filePath_ = path;
        auto image = std::make_unique<CImage>();
        // On failure the file picture is dropped, so CurrentImage falls back to image_. The path
        // is still recorded, so the same path is not retried without `reload`.
        fileImage_ = image->LoadFromFile(path) ? std::move(image) : nullptr;
        if (redraw) Invalidate(nullptr);
    }
    return fileImage_ != nullptr;
}

const CImage* CLayerImageCtrl::CurrentImage() const {
    // A valid file picture wins over the one set through SetImage.
    if (fileImage_ && fileImage_->IsValid()) return fileImage_.get();
    return image_;
}

void CLayerImageCtrl::DrawImage(HDC dc) {
    const CImage* image = CurrentImage();
    if (!image || !image->IsValid()) return;
    const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
    switch (mode_) {
        case kNineGrid:
            DrawNineGrid(dc, image, rect_, nineGrid_);
            break;
        case kThreePartHorizontal:
            DrawThreePart(dc, image, rect_, horizontalCaps_[0], horizontalCaps_[1], false);
            break;
        case kThreePartVertical:
            DrawThreePart(dc, image, rect_, verticalCaps_[0], verticalCaps_[1], true);
            break;
        case kFrameStretched: {
            // An out-of-range index, including the default -1, uses frame 0. Example: frame 2 with
            // 20-pixel frames reads source x 40.
            int frame = frameIndex_ < 0 || frameIndex_ >= image->GetFrameCount() ? 0 : frameIndex_;
            int frameWidth = image->GetFrameWidth();
            image->DrawPart(dc, rect_.left, rect_.top, w, h, frame * frameWidth, 0, frameWidth, image->GetHeight());
            break;
        }
        case kStretched:
            image->DrawPart(dc, rect_.left, rect_.top, w, h, 0, 0, image->GetWidth(), image->GetHeight());
            break;
        default: {
            // Centred. Example: a 100-wide control and a 60-wide picture give x = left + 20. A
            // picture larger than the control gets a negative offset and spills over both edges.
            int x = rect_.left + (w - image->GetWidth()) / 2;
            int y = rect_.top + (h - image->GetHeight()) / 2;
            image->DrawPart(dc, x, y, image->GetWidth(), image->GetHeight(), 0, 0, image->GetWidth(),
                            image->GetHeight());
            break;
        }
    }
}

void CLayerImageCtrl::Draw(HDC dc) {
    DrawImage(dc);
    // The caption is drawn over the picture, and only with text and a font.
    if (!text_.empty() && font_) DrawTextWithShadow(dc, TextRect(), textColor_);
}

void CLayerImageCtrl::OnLButtonUp(UINT, int, int, bool*) {
    if (clickable_) PostCommand();
}
