// The window is laid out in twips, as its users' screens were measured; Qt takes logical
// pixels at 15 twips a pixel and scales those itself on high-DPI screens.
#pragma once

#include <QRect>

namespace quorbel {

inline constexpr int TwipsPerPixel = 15;

constexpr int twipsToPixels(int twips) { return twips / TwipsPerPixel; }

inline QRect twipRect(int left, int top, int width, int height) {
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

} // namespace quorbel
