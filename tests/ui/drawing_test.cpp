// Pictures, fonts, the face choice and the GDI+ drawing routines, checked
// pixel by pixel on offscreen 32-bit surfaces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

#include "ui/toolkit/FontChooser.h"
#include "ui/toolkit/LayerDraw.h"
#include "ui/toolkit/ResManager.h"
#include "ui/toolkit/SkinTable.h"
#include "ui_test_support.h"

using namespace ui_test;

namespace {

bool Near(uint32_t channel, uint32_t expected) { return std::abs(int(channel) - int(expected)) <= 1; }

TEST(ImageTest, FrameSelectionFallsBackToFrameZeroPastTheLastFrame) {
    CImage* strip = SkinImage(kStrip3);
    ASSERT_TRUE(strip && strip->IsValid());
    EXPECT_EQ(strip->GetFrameWidth(), 20);
    struct Case {
        int frame;
        int shownFrame;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}};
    for (const Case& c : cases) {
        Canvas canvas(20, 8);
        strip->DrawFrame(canvas.dc(), 0, 0, 20, 8, c.frame);
        EXPECT_EQ(Rgb(canvas.Pixel(2, 4)), kStrip3Wide[c.shownFrame]) << "frame " << c.frame;
        EXPECT_EQ(Rgb(canvas.Pixel(15, 4)), kStrip3Narrow[c.shownFrame]) << "frame " << c.frame;
        EXPECT_EQ(Alpha(canvas.Pixel(15, 4)), 255u);
    }
}

TEST(ImageTest, DestinationWidthIsTheSourceWidth) {
    CImage* strip = SkinImage(kStrip3);
    ASSERT_TRUE(strip && strip->IsValid());
    // Narrower than a frame: the frame's left 10 columns, not the frame squeezed.
    Canvas narrow(10, 8);
    strip->DrawFrame(narrow.dc(), 0, 0, 10, 8, 1);
    EXPECT_EQ(Rgb(narrow.Pixel(4, 4)), kStrip3Wide[1]);
    EXPECT_EQ(Rgb(narrow.Pixel(5, 4)), kStrip3Narrow[1]);
    // Wider than a frame: the next frame's first columns show.
    Canvas wide(25, 8);
    strip->DrawFrame(wide.dc(), 0, 0, 25, 8, 0);
    EXPECT_EQ(Rgb(wide.Pixel(19, 4)), kStrip3Narrow[0]);
    EXPECT_EQ(Rgb(wide.Pixel(22, 4)), kStrip3Wide[1]);
    // Higher than the picture: stretched vertically.
    Canvas tall(20, 24);
    strip->DrawFrame(tall.dc(), 0, 0, 20, 24, 2);
    EXPECT_EQ(Rgb(tall.Pixel(2, 20)), kStrip3Wide[2]);
}

TEST(ImageTest, RegistryKeepsTheFirstRegistrationAndMissingPicturesDrawNothing) {
    CResManager* registry = CResManager::Instance();
    EXPECT_TRUE(registry->RegisterImage(9100, 901, 3));
    EXPECT_FALSE(registry->RegisterImage(9100, 902, 8));
    ASSERT_NE(registry->GetImage(9100), nullptr);
    EXPECT_EQ(registry->GetImage(9100)->GetFrameCount(), 3);

    EXPECT_EQ(registry->GetImage(-1), nullptr);
    EXPECT_EQ(registry->GetImage(9199), nullptr);  // never registered
    // A skin id this program has no picture for: an invalid image, drawn as nothing.
    CImage* missing = registry->GetImage(305);
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->IsValid());
    Canvas canvas(20, 20);
    missing->DrawFrame(canvas.dc(), 0, 0, 20, 20, 0);
    EXPECT_EQ(canvas.CountDrawn(), 0);
    EXPECT_EQ(registry->GetImage(305), missing);  // not retried
}

TEST(ImageTest, NineGridKeepsCornersAndStretchesEdgesAndCentre) {
    CImage* nine = SkinImage(kNine);
    ASSERT_TRUE(nine && nine->IsValid());
    Canvas canvas(100, 60);
    DrawNineGrid(canvas.dc(), nine, RECT{0, 0, 100, 60}, RECT{10, 10, 20, 20});
    const int xs[3] = {5, 50, 95}, ys[3] = {5, 30, 55};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(Rgb(canvas.Pixel(xs[column], ys[row])), kNineColours[row][column]) << row << "," << column;
    // Corners keep their size exactly.
    EXPECT_EQ(Rgb(canvas.Pixel(9, 9)), kNineColours[0][0]);
    EXPECT_EQ(Rgb(canvas.Pixel(90, 50)), kNineColours[2][2]);
}

// A stretched part shows its own colour up to its first and last row and
// column: nothing of the transparent outside bleeds in at the seams.
TEST(ImageTest, NineGridSeamsCarryTheEdgeColours) {
    CImage* nine = SkinImage(kNine);
    ASSERT_TRUE(nine && nine->IsValid());
    for (SIZE size : {SIZE{100, 60}, SIZE{34, 27}, SIZE{25, 24}}) {  // wider, mixed, narrower
        Canvas canvas(size.cx, size.cy);
        DrawNineGrid(canvas.dc(), nine, RECT{0, 0, size.cx, size.cy}, RECT{10, 10, 20, 20});
        const int right = size.cx - 1, bottom = size.cy - 1;
        const struct {
            int x, y, row, column;
        } seams[] = {
            {0, 10, 1, 0},          {0, bottom - 10, 1, 0},     {right, 10, 1, 2},       {right, bottom - 10, 1, 2},
            {10, 0, 0, 1},          {right - 10, 0, 0, 1},      {10, bottom, 2, 1},      {right - 10, bottom, 2, 1},
            {10, 10, 1, 1},         {right - 10, bottom - 10, 1, 1},
        };
        for (const auto& seam : seams)
            EXPECT_EQ(Rgb(canvas.Pixel(seam.x, seam.y)), kNineColours[seam.row][seam.column])
                << size.cx << "x" << size.cy << " at " << seam.x << "," << seam.y;
        // Also when only a narrow column is repainted (a hover change).
        Canvas column(size.cx, size.cy);
        ::IntersectClipRect(column.dc(), 2, 0, 4, size.cy);
        DrawNineGrid(column.dc(), nine, RECT{0, 0, size.cx, size.cy}, RECT{10, 10, 20, 20});
        EXPECT_EQ(Rgb(column.Pixel(3, 10)), kNineColours[1][0]) << size.cx << "x" << size.cy;
        EXPECT_EQ(Rgb(column.Pixel(3, bottom - 10)), kNineColours[1][0]) << size.cx << "x" << size.cy;
        EXPECT_EQ(Alpha(column.Pixel(5, 10)), 0u) << "outside the clip";
    }
}

TEST(ImageTest, NineGridWithAFullWidthCentreOnlyStretchesTheMiddleRows) {
    CImage* nine = SkinImage(kNine);
    ASSERT_TRUE(nine && nine->IsValid());
    Canvas canvas(90, 60);
    DrawNineGrid(canvas.dc(), nine, RECT{0, 0, 90, 60}, RECT{0, 10, 30, 20});
    // No corners: each band is the picture's whole width stretched 3 times.
    EXPECT_EQ(Rgb(canvas.Pixel(15, 5)), kNineColours[0][0]);
    EXPECT_EQ(Rgb(canvas.Pixel(45, 5)), kNineColours[0][1]);
    EXPECT_EQ(Rgb(canvas.Pixel(75, 5)), kNineColours[0][2]);
    // Top and bottom bands keep their 10 rows; the middle band fills the rest.
    EXPECT_EQ(Rgb(canvas.Pixel(45, 30)), kNineColours[1][1]);
    EXPECT_EQ(Rgb(canvas.Pixel(45, 55)), kNineColours[2][1]);
}

TEST(DrawTest, FillsAreNearlyOpaqueInTheColourRefByteOrder) {
    // 0xFFC44C is a COLORREF (0x00BBGGRR): sky blue, not orange.
    struct Case {
        COLORREF colour;
        uint32_t red, green, blue;
    } cases[] = {{0xFFC44C, 0x4C, 0xC4, 0xFF}, {0x0000FF, 0xFF, 0, 0}, {0xFFFFFF, 0xFF, 0xFF, 0xFF}};
    for (const Case& c : cases) {
        Canvas canvas(8, 8);
        FillLayerRect(canvas.dc(), RECT{2, 2, 6, 6}, c.colour);
        uint32_t pixel = canvas.Pixel(3, 3);
        EXPECT_EQ(Alpha(pixel), 254u) << std::hex << c.colour;
        EXPECT_TRUE(Near((pixel >> 16) & 0xFF, c.red * 254 / 255) || Near((pixel >> 16) & 0xFF, c.red))
            << std::hex << pixel;
        EXPECT_TRUE(Near((pixel >> 8) & 0xFF, c.green * 254 / 255) || Near((pixel >> 8) & 0xFF, c.green))
            << std::hex << pixel;
        EXPECT_TRUE(Near(pixel & 0xFF, c.blue * 254 / 255) || Near(pixel & 0xFF, c.blue)) << std::hex << pixel;
        EXPECT_EQ(canvas.Pixel(1, 1), 0u);  // outside: untouched, fully transparent
    }
    EXPECT_EQ(LayerColor(0xFFC44C, 254), 0xFE4CC4FFu);
}

TEST(FontTest, TheChooserTakesAFaceOfItsTable) {
    CFontChooser* chooser = CFontChooser::Instance();
    EXPECT_FALSE(chooser->UsedFallback()) << "no face of the table is installed";
    // The first available face in table order wins.
    int flags = chooser->GetAvailableFlags();
    ASSERT_NE(flags, 0);
    int first = flags & -flags;
    EXPECT_EQ(chooser->GetFaceName(), CFontChooser::FaceOf(first));
    // The test bed's Wine prefix maps the YaHei names to a CJK font.
    EXPECT_EQ(chooser->GetFaceName(), L"微软雅黑");

    LOGFONTW logFont = {};
    ASSERT_EQ(::GetObjectW(chooser->GetFont(), sizeof(logFont), &logFont), static_cast<int>(sizeof(logFont)));
    EXPECT_EQ(logFont.lfHeight, -12);
    EXPECT_EQ(logFont.lfCharSet, GB2312_CHARSET);
    EXPECT_STREQ(logFont.lfFaceName, chooser->GetFaceName().c_str());
}

TEST(FontTest, FontsArePixelSizedByTheirIds) {
    struct Case {
        int id;
        float pixels;
        int style;
    } cases[] = {{1001, 8, 0},  {1003, 12, 0}, {1004, 12, 4}, {1005, 12, 1},
                 {1009, 17, 0}, {1010, 16, 0}, {1011, 18, 0}, {1012, 22, 0}};
    for (const Case& c : cases) {
        gdip::GpFont* font = SkinFont(c.id);
        ASSERT_NE(font, nullptr) << c.id;
        float size = 0;
        int unit = -1;
        INT style = -1;
        gdip::Flat().GetFontSize(font, &size);
        gdip::Flat().GetFontUnit(font, &unit);
        gdip::Flat().GetFontStyle(font, &style);
        EXPECT_EQ(size, c.pixels) << c.id;
        EXPECT_EQ(unit, gdip::kUnitPixel) << c.id;
        EXPECT_EQ(style, c.style) << c.id;
    }
    EXPECT_EQ(SkinFont(-1), nullptr);
    EXPECT_EQ(SkinFont(1013), nullptr);
}

// Glyph coverage (alpha) of one text drawn alone.
std::vector<uint32_t> Coverage(const std::wstring& text) {
    Canvas canvas(40, 30);
    DrawLayerText(canvas.dc(), text, RECT{0, 0, 40, 30}, SkinFont(skin::kFont22), 0x000000, 0x1011);
    std::vector<uint32_t> alpha;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) alpha.push_back(Alpha(canvas.Pixel(x, y)));
    return alpha;
}

TEST(DrawTest, ChineseTextIsDrawnAsGlyphsWithAlphaOnA32BitSurface) {
    Canvas canvas(120, 30);
    DrawLayerText(canvas.dc(), L"卸载程序", RECT{0, 0, 120, 30}, SkinFont(skin::kFont14), 0x0000FF, 0x1011);
    int drawn = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 120; ++x) {
            uint32_t pixel = canvas.Pixel(x, y);
            if (Alpha(pixel) == 0) {
                EXPECT_EQ(pixel, 0u);
                continue;
            }
            ++drawn;
            EXPECT_LE(Alpha(pixel), 254u);
            // Premultiplied red: no green or blue, red never above alpha.
            EXPECT_EQ(pixel & 0xFFFF, 0u) << std::hex << pixel;
            EXPECT_LE((pixel >> 16) & 0xFF, Alpha(pixel));
        }
    }
    EXPECT_GT(drawn, 40);

    // Different characters give different glyphs: no empty boxes.
    std::vector<uint32_t> first = Coverage(L"卸"), second = Coverage(L"载"), box = Coverage(L"\xE000");
    EXPECT_NE(first, second);
    EXPECT_NE(first, box);
    EXPECT_NE(second, box);

    // Alpha 0 draws nothing; no font draws nothing.
    Canvas none(40, 30);
    DrawLayerText(none.dc(), L"卸", RECT{0, 0, 40, 30}, SkinFont(skin::kFont14), 0x0000FF, 0x1011, 0);
    DrawLayerText(none.dc(), L"卸", RECT{0, 0, 40, 30}, nullptr, 0x0000FF, 0x1011);
    EXPECT_EQ(none.CountDrawn(), 0);
}

}  // namespace
