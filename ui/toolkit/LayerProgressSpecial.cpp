/*
 * Adds a creeping part to the base bar. Start arms a timer while the real position is below the
 * maximum, and each tick moves the creep position forward; once it reaches the end it blinks
 * there. SetPos keeps the creep position from lagging, records the real fraction that sets the
 * step, and stops at the maximum. Draw paints the base bar, then the creep rectangle.
 */
#include "ui/toolkit/LayerProgressSpecial.h"

#include "ui/toolkit/LayerDraw.h"

void CLayerProgressSpecial::Start() {
    if (running_) return;
    creepPosition_ = position_;
    reachedEnd_ = false;
    // A bar that is already full never starts, so no timer is set.
    if (position_ >= maximum_) return;
    running_ = true;
    StartTimer(id_, creepInterval_);
    Invalidate(nullptr);
}

void CLayerProgressSpecial::Stop() {
    if (!running_) return;
    running_ = false;
    StopTimer();
    Invalidate(nullptr);
}

void CLayerProgressSpecial::SetPos(uint64_t position, bool redraw) {
    CLayerProgress::SetPos(position, redraw);
    // The creep position is raised to a real position that passes it and is never lowered here.
    if (position <= 0xFFFFFFFFull && creepPosition_ < position) creepPosition_ = position;
    double fraction = maximum_ ? static_cast<double>(position) / static_cast<double>(maximum_) : 1.0;
    realFraction_ = fraction < 0.01 ? 0.01 : fraction;
    if (running_ && position >= maximum_) Stop();
}

void CLayerProgressSpecial::OnTimer(int) {
    if (!running_) return;
    if (!reachedEnd_) {
        // Once more than 90 % is really done the step is one unit per tick, otherwise a fiftieth
        // of the range: maximum 100 gives 2, and maximum 30 gives 0, raised to 1.
        uint64_t step = realFraction_ > 0.9 ? 1 : maximum_ / 50;
        if (step == 0) step = 1;
        creepPosition_ = creepPosition_ + step > maximum_ ? maximum_ : creepPosition_ + step;
        reachedEnd_ = creepPosition_ >= maximum_;
    } else {
        // At the end the creeping part blinks between the real position and the end.
        creepPosition_ = creepPosition_ == maximum_ ? position_ : maximum_;
    }
    if (visible_) Invalidate(nullptr);
}

void CLayerProgressSpecial::Draw(HDC dc) {
    CLayerProgress::Draw(dc);
    // Covers the bar from the orientation's start up to the creep position, and only while running
    // with a nonzero maximum and a creep colour set.
    if (running_ && maximum_ != 0 && creepColor_ != kNoColor) FillLayerRect(dc, BarRect(creepPosition_), creepColor_);
}
