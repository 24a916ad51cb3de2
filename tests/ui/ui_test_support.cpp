/*
 * Gives the UI tests their shared setup and helpers. A global gtest environment starts GDI+, picks
 * the font face, registers the three fixture pictures and creates the resource initializer before
 * any test runs, then frees that initializer before shutting GDI+ down. Canvas selects an
 * offscreen surface into a memory DC. The pump helpers dispatch queued window messages.
 */
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include "ui/toolkit/FontChooser.h"
#include "ui/toolkit/GdiPlusSession.h"
#include "ui/toolkit/ResInitializer.h"
#include "ui/toolkit/ResManager.h"

namespace ui_test {

namespace {

// GDI+, the face choice and the registry, as start-up makes them, for the
// whole test program; the fixtures first, with their frame counts.
class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(session_.Start());
        CFontChooser::Instance()->ChooseFace();
        CResManager* registry = CResManager::Instance();
        // The registry keeps the first registration of an id, so these frame counts hold for every
        // test.
        registry->RegisterImage(kStrip3, 901, 3);
        registry->RegisterImage(kCheck8, 902, 8);
        registry->RegisterImage(kNine, 903, 1);
        resources_ = new ResInitializer(::GetModuleHandleW(nullptr));
    }
    void TearDown() override {
        delete resources_;
        resources_ = nullptr;
        session_.Shutdown();
    }

private:
    gdip::CGdiPlusSession session_;
    ResInitializer* resources_ = nullptr;
};

// gtest takes ownership of the environment and runs SetUp before the first test.
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace

Canvas::Canvas(int width, int height) {
    surface_.Ensure(width, height);
    dc_ = ::CreateCompatibleDC(nullptr);
    // The previous object is kept so the destructor can select it back before deleting the DC.
    previous_ = ::SelectObject(dc_, surface_.Bitmap());
}

Canvas::~Canvas() {
    ::SelectObject(dc_, previous_);
    ::DeleteDC(dc_);
}

int Canvas::CountDrawn() const {
    int drawn = 0;
    for (int y = 0; y < height(); ++y)
        for (int x = 0; x < width(); ++x)
            if (Alpha(Pixel(x, y)) != 0) ++drawn;
    return drawn;
}

void PumpPending() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Returns true as soon as done() holds and false once boundMs has passed. Between checks it sleeps
// until input arrives or the remaining time runs out; the unsigned tick subtraction stays correct
// across a wraparound.
bool PumpUntil(const std::function<bool()>& done, DWORD boundMs) {
    DWORD start = ::GetTickCount();
    for (;;) {
        PumpPending();
        if (done()) return true;
        DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= boundMs) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, boundMs - elapsed, QS_ALLINPUT);
    }
}

}  // namespace ui_test
