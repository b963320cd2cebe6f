// The window is laid out in twips, as its users' screens were measured; Qt takes logical
// pixels at 15 twips a pixel and scales those itself on high-DPI screens. On top of that the
// whole layout grows with a desktop font larger than Qt's default, as the font does, and
// shrinks when the screen cannot hold it.
#pragma once

#include <QRect>
#include <QSize>

#include <algorithm>
#include <cmath>

namespace quorbel {

inline constexpr int TwipsPerPixel = 15;

// The client area, fixed: 420 by 438 pixels at scale 1.
inline constexpr int WindowWidthTwips = 6300;
inline constexpr int WindowHeightTwips = 6570;

// The size of Qt's own default font, for which the layout at scale 1 was made.
inline constexpr double QtDefaultPointSize = 9.0;

// Room that the window manager's title bar and borders take round the client area, in
// logical pixels: about what common desktops draw, or more.
inline constexpr int FrameAllowanceWidth = 16;
inline constexpr int FrameAllowanceHeight = 48;

// Every twip figure of the layout is a multiple of 15, so that at scale 1 each is a whole
// pixel.
inline int twipsToPixels(int twips, double scale = 1.0) {
    return static_cast<int>(std::lround(twips * scale / TwipsPerPixel));
}

// Edges, not sizes, are rounded, so that neighbours that touch at one scale touch at all.
inline QRect twipRect(double scale, int left, int top, int width, int height) {
    const int x = twipsToPixels(left, scale);
    const int y = twipsToPixels(top, scale);
    return {x, y, twipsToPixels(left + width, scale) - x, twipsToPixels(top + height, scale) - y};
}

// The layout's scale: the desktop font's size over Qt's default, and then no larger than lets
// the window and its frame fit in the screen's available area (which an empty size leaves
// out), but never below 1: below it the captions are smaller than at Qt's default font and
// the lock boxes smaller than the styles draw them. A screen that cannot hold the window at
// scale 1 (QT_SCALE_FACTOR=2 on 1366 by 768) gets it at scale 1, taller than the screen.
inline double layoutScale(double desktopPointSize, QSize available) {
    double scale = desktopPointSize / QtDefaultPointSize;
    if (!available.isEmpty()) {
        const double byWidth = static_cast<double>(available.width() - FrameAllowanceWidth) *
                               TwipsPerPixel / WindowWidthTwips;
        const double byHeight = static_cast<double>(available.height() - FrameAllowanceHeight) *
                                TwipsPerPixel / WindowHeightTwips;
        scale = std::min({scale, byWidth, byHeight});
    }
    return std::max(scale, 1.0);
}

} // namespace quorbel
