// A progress bar whose bar creeps ahead of the real position on a timer, so
// long steps still show movement; the creeping part is drawn in its own colour.
#pragma once

#include "ui/toolkit/LayerProgress.h"

class CLayerProgressSpecial : public CLayerProgress {
public:
    CLayerProgressSpecial() : CLayerProgress(kProgress) {}

    void Start();
    void Stop();
    bool IsRunning() const { return running_; }
    void SetCreepInterval(UINT milliseconds) { creepInterval_ = milliseconds; }
    void SetCreepColor(COLORREF colour) { creepColor_ = colour; }
    uint64_t GetCreepPos() const { return creepPosition_; }

    void SetPos(uint64_t position, bool redraw) override;
    void OnTimer(int id) override;
    void Draw(HDC dc) override;

private:
    UINT creepInterval_ = 200;
    bool running_ = false;
    COLORREF creepColor_ = kNoColor;
    uint64_t creepPosition_ = 0;
    double realFraction_ = 0.01;
    bool reachedEnd_ = false;
};
