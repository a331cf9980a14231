// The commands and replies of one call, in order. Each step is one VISA call; the first
// that fails ends the sequence: every later step does nothing, and status() is that
// failure. So a function lists its steps as the instrument's manual does and returns
// where the sequence stopped.
#ifndef DVQV4200_COMMAND_H
#define DVQV4200_COMMAND_H

#include <array>
#include <span>
#include <string_view>

#include "dvQV4200_internal.h"

class CommandSequence {
public:
    explicit CommandSequence(ViSession vi) : vi_(vi) {}
    CommandSequence(const CommandSequence&) = delete;
    CommandSequence& operator=(const CommandSequence&) = delete;

    // Formats one command with Fmt into a 512-byte command buffer of the call and writes
    // its StringLength bytes with viWrite. A text that cannot be formatted (an argument
    // that does not fit its conversion) is not sent at all, VI_ERROR_INV_FMT: a command
    // cut short would reach the instrument as another command.
    template <typename... Args>
    ViStatus write(std::string_view commandTemplate, const Args&... args) {
        if (failed()) return status_;
        std::array<ViChar, commandBufferSize> command{};
        if (rt::Fmt(std::span<char>(command), commandTemplate, args...) < 0) {
            return status_ = VI_ERROR_INV_FMT;
        }
        return status_ = dvQV4200_writeText(
                   vi_, std::string_view(command.data(), static_cast<std::size_t>(
                                                             rt::StringLength(command.data()))));
    }

    // Formats and sends one command with viPrintf.
    template <typename... Args>
    ViStatus print(const ViChar* visaTemplate, Args... args) {
        if (failed()) return status_;
        return status_ = dvQV4200_printf(vi_, visaTemplate, args...);
    }

    // Reads one reply with viScanf into the targets.
    template <typename... Targets>
    ViStatus scan(const ViChar* visaTemplate, Targets*... targets) {
        if (failed()) return status_;
        return status_ = dvQV4200_scanf(vi_, visaTemplate, targets...);
    }

    // Reads one reply of at most reply.size() bytes with viRead; *count is what arrived.
    // The rest of a longer reply is taken off the link.
    ViStatus read(std::span<ViChar> reply, ViUInt32* count) {
        *count = 0;
        if (failed()) return status_;
        return status_ = dvQV4200_readReply(vi_, reply, count);
    }

    // Ends the sequence with `failure` (a reply that did not give what was asked for),
    // unless a step failed before.
    // A reply refused for its form leaves the link suspect.
    ViStatus fail(ViStatus failure) {
        if (failed()) return status_;
        if (failure == VI_ERROR_INSTR_INTERPRETING_RESPONSE) dvQV4200_markLinkSuspect(vi_);
        return status_ = failure;
    }

    // The status check ("*ESR?") unless a step failed: its result, or that failure.
    ViStatus endWithStatusCheck() {
        if (failed()) return status_;
        return status_ = dvQV4200_instrStatus(vi_);
    }

    bool failed() const { return status_ < VI_SUCCESS; }
    ViStatus status() const { return status_; }
    ViSession session() const { return vi_; }

private:
    ViSession vi_;
    ViStatus status_ = VI_SUCCESS;
};

#endif  // DVQV4200_COMMAND_H
