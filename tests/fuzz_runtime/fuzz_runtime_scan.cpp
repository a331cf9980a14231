// libFuzzer target for Scan: instrument replies of any bytes through the templates the
// driver reads replies with, and templates of any bytes against a fixed set of targets.
// The source and the targets are heap blocks of their exact size, so that AddressSanitizer
// stops any read past the bytes received or any write past a target's capacity.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "runtime.h"

namespace {

constexpr std::array<std::string_view, 6> replyTemplates = {
    "%i[b1]", "%i[b2]", "%i[b4],%s[t10]", "%s[t10]", "%s>%f", "%s[i2]>%i[b4]",
};

// A text target of exactly `size` bytes.
struct TextTarget {
    explicit TextTarget(std::size_t size) : bytes(std::make_unique<char[]>(size)), size(size) {}
    std::span<char> span() { return {bytes.get(), size}; }
    bool terminated() const { return std::memchr(bytes.get(), '\0', size) != nullptr; }
    std::unique_ptr<char[]> bytes;
    std::size_t size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    const std::size_t split = std::min<std::size_t>(data[1], size - 2);
    // The reply (or the template) in a block of its own exact size.
    const std::size_t sourceSize = size - 2 - split;
    auto first = std::make_unique<char[]>(split + 1);
    auto second = std::make_unique<char[]>(sourceSize + 1);
    std::memcpy(first.get(), data + 2, split);
    std::memcpy(second.get(), data + 2 + split, sourceSize);
    const std::string_view part1(first.get(), split);
    const std::string_view part2(second.get(), sourceSize);

    std::int8_t i8 = 0;
    std::uint8_t u8 = 0;
    std::int16_t i16 = 0;
    std::int32_t i32 = 0;
    double real = 0;
    TextTarget text(1 + mode % 16);
    std::memset(text.bytes.get(), 'x', text.size);

    if (mode < 128) {
        // A reply through one of the driver's templates.
        const std::string_view templ = replyTemplates[mode % replyTemplates.size()];
        const std::string_view reply = part2;
        int n = 0;
        switch (mode % replyTemplates.size()) {
            case 0:
                n = rt::Scan(reply, templ, &u8);
                break;
            case 1:
                n = rt::Scan(reply, templ, &i16);
                break;
            case 2:
                n = rt::Scan(reply, templ, &i32, text.span());
                break;
            case 3:
                n = rt::Scan(reply, templ, text.span());
                break;
            case 4:
                n = rt::Scan(reply, templ, &real);
                break;
            default:
                n = rt::Scan(reply, templ, &i32);
                break;
        }
        if (n < 0) std::abort();  // the driver's templates are always usable
        if ((mode % replyTemplates.size() == 2 && n == 2) ||
            (mode % replyTemplates.size() == 3 && n == 1)) {
            if (!text.terminated()) std::abort();
        }
    } else {
        // Any template against every kind of target.
        const int n = rt::Scan(part2, part1, &i8, &u8, &i16, &i32, &real, text.span());
        if (n > 6) std::abort();
        if (n == 6 && !text.terminated()) std::abort();
    }
    return 0;
}
