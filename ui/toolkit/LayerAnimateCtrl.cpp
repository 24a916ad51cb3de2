/*
 * Advances a frame counter on a timer whose id is the control's id and draws the matching strip
 * frame. Stopped, it draws the still picture instead. The end of a run that does not loop stops
 * the timer and notifies the owner.
 */
#include "ui/toolkit/LayerAnimateCtrl.h"

#include "ui/toolkit/Image.h"
#include "ui/toolkit/LayerMessages.h"

void CLayerAnimateCtrl::SetAnimation(CImage* strip, UINT intervalMs) {
    strip_ = strip;
    frameCount_ = strip ? strip->GetFrameCount() : 0;
    // For example 5 becomes 20 and 60000 becomes 30000.
    interval_ = intervalMs < 20 ? 20 : intervalMs > 30000 ? 30000 : intervalMs;
}

void CLayerAnimateCtrl::Play() {
    currentFrame_ = 0;
    playing_ = true;
    StartTimer(id_, interval_);
    Invalidate(nullptr);
}

void CLayerAnimateCtrl::Stop() {
    if (!playing_) return;
    playing_ = false;
    StopTimer();
    Invalidate(nullptr);
}

void CLayerAnimateCtrl::OnTimer(int) {
    if (!playing_) return;
    // With no strip the count is 0: the first tick restarts from 0 when looping, or ends the run
    // at once.
    if (currentFrame_ + 1 < frameCount_) {
        ++currentFrame_;
    } else if (loop_) {
        currentFrame_ = 0;
    } else {
        Stop();
        if (owner_) owner_->PostLayerMessage(WM_LAYER_ANIMATION_END, static_cast<WPARAM>(id_), 0);
        return;
    }
    Invalidate(nullptr);
}

void CLayerAnimateCtrl::Draw(HDC dc) {
    const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
    // Without a still picture the strip stays on screen when stopped, at its current frame.
    if ((playing_ || !still_) && strip_) {
        // With 4 frames, counter 0 draws frame 3 and counter 3 draws frame 0.
        int frame = reverse_ ? frameCount_ - 1 - currentFrame_ : currentFrame_;
        strip_->DrawFrame(dc, rect_.left, rect_.top, w, h, frame);
    } else if (still_) {
        still_->DrawFrame(dc, rect_.left, rect_.top, w, h, 0);
    }
}
