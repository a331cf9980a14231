// The instrument's screen copies: Windows bitmaps (BMP) decoded into RGB pixels, and
// written as PNG through libpng.
#ifndef QV4200_TOOL_BITMAP_H
#define QV4200_TOOL_BITMAP_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv4200 {

struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // rows from the top, 3 bytes a pixel
};

// Uncompressed bitmaps of 1, 4, 8 (with a palette), 24 or 32 bits a pixel, bottom-up or
// top-down. Nothing, with the reason in `error`, for anything else.
std::optional<Image> decodeBmp(std::span<const std::uint8_t> file, std::string& error);

// False when libpng reports a failure.
bool writePng(FILE* out, const Image& image);

}  // namespace qv4200

#endif
