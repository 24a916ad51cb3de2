// The skin's ids: fonts 1001 to 1012 with their pixel sizes and styles in
// registration order, the PNG pictures 237 to 323 with the sizes and frame
// counts the layouts rely on, and the hand cursor.
#pragma once

#include <cstddef>

namespace skin {

enum FontId : int {
    kFont8 = 1001,
    kFont9 = 1002,
    kFont12 = 1003,
    kFont12Underline = 1004,
    kFont12Bold = 1005,
    kFont14 = 1006,
    kFont14Underline = 1007,
    kFont14Bold = 1008,
    kFont17 = 1009,
    kFont16 = 1010,
    kFont18 = 1011,
    kFont22 = 1012,
};

constexpr int kHandCursor = 1001;

struct FontSpec {
    int id;
    int pixels;
    int style;  // GDI+ font style: 0 regular, 1 bold, 4 underline
};

struct ImageSpec {
    int id;
    int width;
    int height;
    int frames;
};

extern const FontSpec kFonts[];
extern const std::size_t kFontCount;
extern const ImageSpec kImages[];
extern const std::size_t kImageCount;

// The table entry of a picture id; null for an id the skin does not define.
const ImageSpec* FindImageSpec(int id);

}  // namespace skin
