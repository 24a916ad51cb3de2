/*
 * Defines the skin's font and picture tables, which ResInitializer registers and FindImageSpec
 * searches. kFontCount (12) and kImageCount (33) follow the array sizes.
 */
#include "ui/toolkit/SkinTable.h"

#include <iterator>

namespace skin {

// Each entry is id, pixel size and GDI+ style: {kFont12Bold, 12, 1} is a 12-pixel bold font.
const FontSpec kFonts[] = {
    {kFont8, 8, 0},   {kFont9, 9, 0},   {kFont12, 12, 0}, {kFont12Underline, 12, 4}, {kFont12Bold, 12, 1},
    {kFont14, 14, 0}, {kFont14Underline, 14, 4}, {kFont14Bold, 14, 1}, {kFont16, 16, 0}, {kFont17, 17, 0},
    {kFont18, 18, 0}, {kFont22, 22, 0},
};
const std::size_t kFontCount = std::size(kFonts);

// Entries are id, width, height and frames; only id and frames reach the registry.
const ImageSpec kImages[] = {
    {237, 319, 40, 3},   {238, 54, 18, 3},    {239, 144, 18, 8},   {240, 112, 14, 8},   {241, 319, 40, 3},
    {242, 288, 32, 3},   {244, 542, 255, 1},  {245, 160, 20, 8},   {246, 10, 30, 1},    {247, 489, 23, 1},
    {248, 489, 23, 1},   {252, 60, 60, 1},    {300, 542, 360, 1},  {301, 54, 18, 3},    {302, 60, 6, 3},
    {304, 889, 41, 3},   {305, 542, 468, 1},  {306, 542, 380, 1},  {307, 288, 32, 3},   {308, 1600, 108, 8},
    {309, 1600, 108, 8}, {310, 1600, 108, 8}, {311, 1600, 108, 8}, {312, 76, 76, 1},    {313, 404, 264, 1},
    {314, 543, 416, 1},  {315, 479, 223, 1},  {316, 69, 23, 3},    {319, 540, 341, 1},  {320, 96, 96, 1},
    {321, 85, 80, 1},    {322, 540, 463, 1},  {323, 288, 32, 3},
};
const std::size_t kImageCount = std::size(kImages);

const ImageSpec* FindImageSpec(int id) {
    // A linear scan over the 33 entries, so the ids need not be sorted.
    for (const ImageSpec& spec : kImages)
        if (spec.id == id) return &spec;
    return nullptr;
}

}  // namespace skin
