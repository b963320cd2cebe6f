// Run by the build, not by users: turns the window's icon, drawn as PNG, into its pixels as a
// C++ table, so that the window takes its icon without Qt's image reader, whose first use
// costs a start-up a millisecond or two before the window can be drawn.
#include <QImage>
#include <QString>

#include <cstdio>

namespace {

// One table per PNG, named by its size: WindowIcon32 holds 32 * 32 pixels, row after row,
// each 0xAARRGGBB as QImage::Format_ARGB32 keeps it.
bool writeTable(std::FILE* out, const char* path) {
    const QImage image =
        QImage(QString::fromLocal8Bit(path)).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || image.width() != image.height()) {
        std::fprintf(stderr, "%s: not a square image\n", path);
        return false;
    }
    const int size = image.width();
    std::fprintf(out, "inline constexpr int WindowIcon%dSize = %d;\n", size, size);
    std::fprintf(out, "alignas(16) inline constexpr std::uint32_t WindowIcon%d[] = {\n", size);
    for (int y = 0; y < size; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x)
            std::fprintf(out, "0x%08xu,%s", line[x], x % 8 == 7 ? "\n" : " ");
    }
    std::fputs("};\n", out);
    return true;
}

} // namespace

// quorbel_icon_pixels OUTPUT PNG...
int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fputs("usage: quorbel_icon_pixels OUTPUT PNG...\n", stderr);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fputs("// Made by the build from the window's icon (src/window/IconPixels.cpp).\n"
               "#pragma once\n#include <cstdint>\nnamespace quorbel {\n",
               out);
    bool written = true;
    for (int index = 2; index < argc; ++index)
        written = writeTable(out, argv[index]) && written;
    std::fputs("} // namespace quorbel\n", out);
    return std::fclose(out) == 0 && written ? 0 : 1;
}
