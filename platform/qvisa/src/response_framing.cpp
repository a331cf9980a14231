#include "response_framing.h"

#include <algorithm>

namespace qvisa {

std::size_t ResponseFraming::follow(std::span<const std::byte> bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const char c = static_cast<char>(bytes[i]);
        switch (state_) {
            case State::Text:
                ++i;
                if (c == '\n') return i;
                if (c == '#') state_ = State::BlockStart;
                break;
            case State::BlockStart:
                // "#0" (a block of unstated length) ends at the line feed like text.
                state_ = State::Text;
                if (c >= '1' && c <= '9') {
                    lengthDigitsLeft_ = c - '0';
                    dataLeft_ = 0;
                    state_ = State::BlockLength;
                    ++i;
                }
                break;
            case State::BlockLength:
                if (c < '0' || c > '9') {
                    state_ = State::Text;  // not a block after all: the text goes on here
                    break;
                }
                dataLeft_ = dataLeft_ * 10 + static_cast<std::uint64_t>(c - '0');
                ++i;
                if (--lengthDigitsLeft_ == 0)
                    state_ = dataLeft_ > 0 ? State::BlockData : State::Text;
                break;
            case State::BlockData: {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(dataLeft_, bytes.size() - i));
                i += n;
                dataLeft_ -= n;
                if (dataLeft_ == 0) state_ = State::Text;
                break;
            }
        }
    }
    return 0;
}

}  // namespace qvisa
