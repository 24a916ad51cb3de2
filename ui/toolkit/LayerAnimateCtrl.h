// Plays the frames of a strip on a timer, looping or once (then posting
// WM_LAYER_ANIMATION_END with its id); shows a still picture when stopped.
#pragma once

#include "ui/toolkit/LayerControlBase.h"

class CImage;

class CLayerAnimateCtrl : public CLayerControlBase {
public:
    CLayerAnimateCtrl() : CLayerControlBase(kAnimation) {}

    // The strip's frame count is taken; the interval is clamped to 20 ... 30000 ms.
    void SetAnimation(CImage* strip, UINT intervalMs);
    void SetStillImage(CImage* still) { still_ = still; }
    void SetLoop(bool loop) { loop_ = loop; }
    void SetReverse(bool reverse) { reverse_ = reverse; }
    void Play();
    void Stop();
    bool IsPlaying() const { return playing_; }
    int GetCurrentFrame() const { return currentFrame_; }

    void OnTimer(int id) override;
    void Draw(HDC dc) override;

private:
    CImage* strip_ = nullptr;
    CImage* still_ = nullptr;
    int frameCount_ = 0;
    UINT interval_ = 100;
    bool loop_ = true;
    int currentFrame_ = 0;
    bool playing_ = false;
    bool reverse_ = false;
};
