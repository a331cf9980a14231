#include "bitmap.h"

#include <png.h>

#include <csetjmp>

namespace qv4200 {
namespace {

// Reads a little-endian number, highest byte first: 10 02 (hex) gives 0x0210. The caller must make
// sure that the bytes exist.
std::uint32_t little(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

}  // namespace

std::optional<Image> decodeBmp(std::span<const std::uint8_t> file, std::string& error) {
    constexpr std::size_t fileHeader = 14;
    // The fixed header fields read below end at byte 50, within these 54 bytes.
    if (file.size() < fileHeader + 40 || file[0] != 'B' || file[1] != 'M') {
        error = "not a bitmap";
        return std::nullopt;
    }
    const std::uint32_t pixels = little(file, 10, 4);
    const std::uint32_t infoSize = little(file, 14, 4);
    const auto width = static_cast<std::int32_t>(little(file, 18, 4));
    const auto height = static_cast<std::int32_t>(little(file, 22, 4));
    const std::uint32_t bits = little(file, 28, 2);
    const std::uint32_t compression = little(file, 30, 4);
    std::uint32_t colours = little(file, 46, 4);
    const bool uncompressed = compression == 0 || (compression == 3 && bits == 32);
    // The lower bound on the height also keeps its negation below from overflowing.
    if (width <= 0 || height == 0 || width > 16384 || height > 16384 || height < -16384 ||
        !uncompressed || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
        error = "a bitmap of a kind the tool does not convert (" + std::to_string(bits) +
                " bits, compression " + std::to_string(compression) + ")";
        return std::nullopt;
    }
    const bool topDown = height < 0;
    Image image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(topDown ? -height : height);
    // A count of 0 stands for the full palette: 16 colours at 4 bits.
    if (bits <= 8 && colours == 0) colours = 1u << bits;
    const std::size_t palette = fileHeader + infoSize;
    if (bits <= 8 && palette + 4ull * colours > file.size()) {
        error = "the bitmap's palette is cut short";
        return std::nullopt;
    }
    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, which take 12 bytes.
    const std::size_t stride = (static_cast<std::size_t>(image.width) * bits + 31) / 32 * 4;
    if (pixels + stride * image.height > file.size()) {
        error = "the bitmap is cut short";
        return std::nullopt;
    }
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // A bottom-up file stores the last screen row first, so y = 0 reads the final stored row.
        const std::size_t row = pixels + stride * (topDown ? y : image.height - 1 - y);
        for (std::uint32_t x = 0; x < image.width; ++x) {
            std::uint8_t r, g, b;
            if (bits <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                const std::uint8_t byte = file[row + bit / 8];
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0, both from the same byte.
                const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // A palette may hold fewer colours than the bits can express; a larger index would
                // read past the part checked above.
                if (index >= colours) {
                    error = "a pixel outside the bitmap's palette";
                    return std::nullopt;
                }
                // Palette entries are 4 bytes in the order blue, green, red; the fourth is not
                // used.
                const std::size_t entry = palette + 4 * index;
                b = file[entry], g = file[entry + 1], r = file[entry + 2];
            } else {
                const std::size_t at = row + static_cast<std::size_t>(x) * (bits / 8);
                b = file[at], g = file[at + 1], r = file[at + 2];
            }
            std::uint8_t* out = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
            out[0] = r, out[1] = g, out[2] = b;
        }
    }
    return image;
}

// Leaves `out` open; closing it is up to the caller.
bool writePng(FILE* out, const Image& image) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // libpng reports its errors only by longjmp to here.
    // NOLINTNEXTLINE(cert-err52-cpp)
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        png_write_row(png, &image.rgb[static_cast<std::size_t>(y) * image.width * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace qv4200
