// Instrument I/O shared by every operation: the status check and the attribute guard.
#include <array>

#include "dvQV4200_internal.h"

namespace {

// Mask of the Standard Event Status Register bits that make a call fail: execution
// error (bit 4) and command error (bit 5). Query and device errors pass.
constexpr ViUInt8 esrFailureMask = 0x30;

}  // namespace

ViStatus dvQV4200_instrStatus(ViSession vi) {
    ViStatus status = dvQV4200_printf(vi, "*ESR?\r");
    if (status < 0) return status;

    std::array<ViByte, statusReplyMax> reply{};
    ViUInt32 count = 0;
    const ViStatus readStatus = dvQV4200_readReply(vi, reply, &count);
    if (readStatus < 0) return readStatus;

    // The register is one integer and nothing else: any other reply answers another
    // query, and the link is out of step.
    const std::string_view text = dvQV4200_receivedText(reply, count);
    ViUInt8 register_ = 0;
    if (!dvQV4200_isWholeInteger(text) || rt::Scan(text, "%i[b1]", &register_) < 1) {
        return dvQV4200_refuseReply(vi);
    }
    if ((register_ & esrFailureMask) != 0) return DVQV4200_ERROR_INSTRUMENT_SPECIFIC;
    return readStatus;
}

AttributeGuard::AttributeGuard(ViSession vi, ViAttr attribute, ViAttrState temporary,
                               ViAttrState restoreTo)
    : vi_(vi),
      attribute_(attribute),
      restoreTo_(restoreTo),
      setStatus_(viSetAttribute(vi, attribute, temporary)),
      armed_(setStatus_ >= 0) {}

AttributeGuard::~AttributeGuard() {
    // On a failure path the failure's own status is what the caller returns.
    if (armed_) viSetAttribute(vi_, attribute_, restoreTo_);
}

ViStatus AttributeGuard::restore() {
    if (!armed_) return VI_SUCCESS;
    armed_ = false;
    return viSetAttribute(vi_, attribute_, restoreTo_);
}
