// Drawn controls on offscreen surfaces: which frame, how long a bar, which
// page, where the shadow and the outline go, and the id index of groups.
#include <gtest/gtest.h>

#include <memory>

#include "ui/toolkit/LayerButtonCtrl.h"
#include "ui/toolkit/LayerCheckboxCtrl.h"
#include "ui/toolkit/LayerControlGroup.h"
#include "ui/toolkit/LayerImageCtrl.h"
#include "ui/toolkit/LayerLabelCtrl.h"
#include "ui/toolkit/LayerProgress.h"
#include "ui/toolkit/ResManager.h"
#include "ui/toolkit/SkinTable.h"
#include "ui_test_support.h"

using namespace ui_test;

namespace {

// Passes two null pointers ahead of the id and rectangle, so the control has no parent. Each test
// then draws it straight onto a canvas whose origin is the rectangle's origin, which is why the
// button at x 4 shows up at canvas column 4.
template <class Control>
std::unique_ptr<Control> Make(int id, int x, int y, int width, int height) {
    auto control = std::make_unique<Control>();
    control->Create(nullptr, nullptr, id, x, y, width, height);
    return control;
}

TEST(CheckboxTest, FrameFollowsStateAndCheckAtTheLeftEdgeCentred) {
    // The expected frame is 4 when checked plus 1 when hovered or 3 when disabled. For example,
    // checked and disabled gives 4 + 3 = 7, and unchecked and hovered gives 0 + 1 = 1.
    struct Case {
        bool checked, hover, enabled;
        int frame;
    } cases[] = {{false, false, true, 0}, {false, true, true, 1}, {false, false, false, 3},
                 {true, false, true, 4},  {true, true, true, 5},  {true, false, false, 7}};
    for (const Case& c : cases) {
        auto box = Make<CLayerCheckboxCtrl>(1, 0, 0, 40, 20);
        // kCheck8 is registered with 8 frames, and the image-control test shows it is 48x6, so
        // each frame here is a 6x6 square.
        box->SetImage(SkinImage(kCheck8));
        box->SetCheck(c.checked, false);
        box->SetEnabled(c.enabled, false);
        // Hover comes last, after the check and enabled state are set. The table only pairs it
        // with enabled boxes.
        if (c.hover) box->OnMouseHover(0, 1, 1);
        EXPECT_EQ(box->FrameIndex(), c.frame);
        Canvas canvas(40, 20);
        box->Draw(canvas.dc());
        // One 6x6 frame at x 0..5, rows 7..12.
        EXPECT_EQ(Rgb(canvas.Pixel(0, 7)), kCheck8Colours[c.frame]) << c.frame;
        EXPECT_EQ(Rgb(canvas.Pixel(5, 12)), kCheck8Colours[c.frame]) << c.frame;
        // These three zero pixels lie just above, right of and below the frame. They prove that
        // only one frame is drawn, not the whole strip. The top row 7 comes from (20 - 6) / 2.
        EXPECT_EQ(canvas.Pixel(0, 6), 0u);
        EXPECT_EQ(canvas.Pixel(6, 9), 0u);
        EXPECT_EQ(canvas.Pixel(0, 13), 0u);
    }
}

TEST(ButtonTest, StripFrameByStateAtTheControlsWidth) {
    auto button = Make<CLayerButtonCtrl>(1, 4, 0, 10, 8);
    button->SetImage(SkinImage(kStrip3));
    // The lambdas capture nothing, so they convert to plain function pointers.
    struct Step {
        void (*act)(CLayerButtonCtrl&);
        int frame;
    } steps[] = {
        {[](CLayerButtonCtrl&) {}, 0},
        {[](CLayerButtonCtrl& b) { b.OnMouseHover(0, 5, 5); }, 1},
        {[](CLayerButtonCtrl& b) { b.OnLButtonDown(0, 5, 5, nullptr); }, 2},
        {[](CLayerButtonCtrl& b) { b.SetEnabled(false, false); }, 0},  // frame 3 of 3 falls back to 0
    };
    // Every step acts on the same button, so the state builds up: the press follows the hover, and
    // the disable follows the press.
    for (const Step& step : steps) {
        step.act(*button);
        Canvas canvas(20, 8);
        button->Draw(canvas.dc());
        // The button starts at x 4 and draws only the left 10 of the strip's 20-column frame. So x
        // 8 is frame column 4, the wide band, and x 13 is frame column 9, the narrow band.
        EXPECT_EQ(Rgb(canvas.Pixel(8, 4)), kStrip3Wide[step.frame]);
        EXPECT_EQ(Rgb(canvas.Pixel(13, 4)), kStrip3Narrow[step.frame]);
        EXPECT_EQ(canvas.Pixel(14, 4), 0u);  // 10 pixels wide, no more
    }
}

TEST(ProgressTest, BarLengthHasAOnePercentFloorAndStopsAtTheEnd) {
    struct Case {
        int orientation;
        uint64_t position;
        int firstBar, lastBar;  // columns of the bar, inclusive
    } cases[] = {{CLayerProgress::kLeftToRight, 0, 0, 1},      // 1 % of 200
                 {CLayerProgress::kLeftToRight, 50, 0, 99},
                 {CLayerProgress::kLeftToRight, 150, 0, 199},  // above the maximum: whole bar
                 {CLayerProgress::kRightToLeft, 0, 198, 199}};
    // With the default range of 100 on a 200-pixel bar, position 50 fills columns 0..99. Position
    // 0 still gets the 1 % floor of 2 columns: 0..1 from the left, or 198..199 from the right.
    // Position 150 is held to the full 200 columns.
    for (const Case& c : cases) {
        auto bar = Make<CLayerProgress>(1, 0, 0, 200, 10);
        bar->SetOrientation(c.orientation);
        // A black background gives RGB 0 outside the bar, so any non-zero RGB in row 5 marks a bar
        // column.
        bar->SetBackgroundColor(0x000000);
        bar->SetBarColor(0x0000FF);
        bar->SetPos(c.position, false);
        Canvas canvas(200, 10);
        bar->Draw(canvas.dc());
        for (int x = 0; x < 200; ++x) {
            bool inBar = x >= c.firstBar && x <= c.lastBar;
            EXPECT_EQ(Rgb(canvas.Pixel(x, 5)) != 0, inBar) << "position " << c.position << " column " << x;
        }
    }
    auto bar = Make<CLayerProgress>(1, 0, 0, 200, 10);
    bar->SetRange(1000, false);
    // 375 of 1000 is printed with one decimal as 37.5%. A position past the range is not held back
    // in the text.
    bar->SetPos(375, false);
    EXPECT_EQ(bar->GetProgressText(), L"37.5%");
    bar->SetPos(1500, false);
    EXPECT_EQ(bar->GetProgressText(), L"150.0%");  // the text tells the real value
}

TEST(ProgressTest, AnUnsetBackgroundColourFillsWhite) {
    auto bar = Make<CLayerProgress>(1, 0, 0, 20, 4);
    bar->SetRange(0, false);
    Canvas canvas(20, 4);
    bar->Draw(canvas.dc());
    // Alpha 254 matches the nearly opaque fills checked in the drawing tests. RGB of at least
    // 0xFEFEFE allows for white premultiplied by 254/255.
    EXPECT_EQ(Alpha(canvas.Pixel(10, 2)), 254u);
    EXPECT_GE(Rgb(canvas.Pixel(10, 2)), 0xFEFEFEu);
}

TEST(GroupTest, PageShowsItsChildrenAndThoseOfEveryPage) {
    CLayerControlGroup group;
    // The group covers canvas x 10..99, so its three 30-wide children land at canvas x 10..39,
    // 40..69 and 70..99.
    group.Create(nullptr, nullptr, 1, 10, 0, 90, 10);
    const struct {
        int page;
        COLORREF colour;
    } children[] = {{1, 0x0000FF}, {2, 0x00FF00}, {-1, 0xFF0000}};
    int x = 0;
    for (const auto& child : children) {
        // Children are allocated with new and handed to the group; the test never deletes them
        // itself.
        auto* button = new CLayerButtonCtrl();
        // The ids come out as 101 and 102 for pages 1 and 2, and 99 for page -1, the child shown
        // on every page.
        button->Create(nullptr, nullptr, 100 + child.page, x, 0, 30, 10);
        button->SetPage(child.page, false);
        // All four state colours are the same, so the pixel check does not depend on which state
        // the button draws.
        button->SetStateBackgroundColors(child.colour, child.colour, child.colour, child.colour);
        group.AddChild(button);
        x += 30;
    }
    group.SetPage(2, false);
    Canvas canvas(100, 10);
    group.Draw(canvas.dc());
    // Children are placed in the group's coordinates: the group starts at x 10.
    EXPECT_EQ(canvas.Pixel(25, 5), 0u);                   // page 1: hidden
    EXPECT_GT((canvas.Pixel(55, 5) >> 8) & 0xFF, 0xF0u);  // page 2: green
    EXPECT_GT(canvas.Pixel(85, 5) & 0xFF, 0xF0u);         // every page: blue (COLORREF 0xFF0000)
    // Hit testing uses the same canvas coordinates as drawing and skips the hidden page-1 child.
    // So the point at 25 finds nothing, even though it lies inside that child's rectangle.
    EXPECT_EQ(group.ChildFromPoint(25, 5), nullptr);
    EXPECT_EQ(group.ChildFromPoint(55, 5), group.FindChild(102));
    EXPECT_EQ(group.ChildFromPoint(85, 5), group.FindChild(99));
}

TEST(GroupTest, TwoChildrenWithOneIdAreFoundAsTheFirstUntilTheSecondLeaves) {
    CLayerControlGroup group;
    group.Create(nullptr, nullptr, 1, 0, 0, 100, 100);
    auto* first = new CLayerLabelCtrl();
    first->Create(nullptr, nullptr, 7, 0, 0, 10, 10);
    auto* second = new CLayerLabelCtrl();
    second->Create(nullptr, nullptr, 7, 20, 0, 10, 10);
    group.AddChild(first);
    group.AddChild(second);
    EXPECT_EQ(group.FindChild(7), first);
    // Removing the second child drops the id 7 lookup as a whole. FindChild then misses the first
    // child, while Children() still lists it.
    group.RemoveChild(second, true, false);
    EXPECT_EQ(group.FindChild(7), nullptr);
    ASSERT_EQ(group.Children().size(), 1u);
    EXPECT_EQ(group.Children()[0], first);
}

// The pixels a label's text covers when drawn alone.
std::vector<bool> TextCoverage(int width, int height) {
    // The label is inset 4 pixels on each side. It uses the same font, text and rectangle as the
    // shadow test, so the glyphs land on the same pixels in both renders.
    auto label = Make<CLayerLabelCtrl>(1, 4, 4, width - 8, height - 8);
    label->SetFont(SkinFont(skin::kFont14));
    label->SetText(L"卸载A", false);
    Canvas canvas(width, height);
    label->Draw(canvas.dc());
    std::vector<bool> covered;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) covered.push_back(Alpha(canvas.Pixel(x, y)) != 0);
    return covered;
}

TEST(LabelTest, ShadowOneBelowAndOutlineAllAround) {
    const int W = 60, H = 28;
    std::vector<bool> text = TextCoverage(W, H);
    // Points outside the canvas count as uncovered, so shifted lookups at the edges never read out
    // of range.
    auto covered = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H && text[y * W + x]; };

    struct Case {
        bool outline;
        std::vector<POINT> shifts;
    } cases[] = {{false, {{0, 1}}}, {true, {{-1, 0}, {0, -1}, {1, 0}, {0, 1}}}};
    for (const Case& c : cases) {
        auto label = Make<CLayerLabelCtrl>(1, 4, 4, W - 8, H - 8);
        label->SetFont(SkinFont(skin::kFont14));
        label->SetText(L"卸载A", false);
        label->SetTextColor(0x0000FF, false);  // red
        if (c.outline) label->SetOutlineColor(0x00FF00);  // green
        else label->SetShadowColor(0xFF0000);             // blue
        Canvas canvas(W, H);
        label->Draw(canvas.dc());
        int underneathOnly = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (covered(x, y)) continue;
                bool shifted = false;
                // A pixel counts as shifted when the text covers it minus some shift. With the
                // shadow shift {0, 1}, pixel (12, 9) counts if the text covers (12, 8): one row
                // below.
                for (const POINT& s : c.shifts) shifted |= covered(x - s.x, y - s.y);
                uint32_t pixel = canvas.Pixel(x, y);
                if (!shifted) {
                    EXPECT_EQ(pixel, 0u) << x << "," << y;
                    continue;
                }
                ++underneathOnly;
                // Only the shadow or outline colour where the text itself is not.
                EXPECT_EQ((pixel >> 16) & 0xFF, 0u) << std::hex << pixel;
                EXPECT_GT(Alpha(pixel), 0u);
            }
        }
        // More than 10 such pixels shows that the shadow or outline was actually drawn.
        EXPECT_GT(underneathOnly, 10) << (c.outline ? "outline" : "shadow");
    }
}

TEST(ImageControlTest, NaturalSizeIsCentredAndTheSizeFlagTakesThePictureSize) {
    auto image = Make<CLayerImageCtrl>(1, 0, 0, 40, 20);
    image->SetImage(SkinImage(kCheck8), false);
    Canvas canvas(40, 20);
    image->Draw(canvas.dc());
    // 48x6 picture centred in 40x20: x -4..43, y 7..12.
    EXPECT_EQ(Rgb(canvas.Pixel(0, 7)), kCheck8Colours[0]);
    // Canvas x 39 is picture column 43, which is frame 43 / 6 = 7. Canvas x 0 is column 4, which
    // is frame 0.
    EXPECT_EQ(Rgb(canvas.Pixel(39, 12)), kCheck8Colours[7]);
    EXPECT_EQ(canvas.Pixel(20, 6), 0u);

    auto sized = std::make_unique<CLayerImageCtrl>();
    // The trailing 1 makes SetImage resize the control to the picture: 5 + 30 = 35 for both the
    // right and the bottom edge.
    sized->Create(nullptr, nullptr, 2, 5, 5, 1, 1, 1);
    sized->SetImage(SkinImage(kNine), false);
    EXPECT_EQ(sized->GetRect().right, 35);
    EXPECT_EQ(sized->GetRect().bottom, 35);
}

}  // namespace
