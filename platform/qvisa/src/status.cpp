// viStatusDesc: a text for every status the layer returns. Any other code, an
// instrument driver's own (0xBFFC....) among them, gets a generic text and
// VI_WARN_UNKNOWN_STATUS, so that the driver can put its own message in its place.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cause.h"
#include "status.h"
#include "visa.h"

namespace {

struct StatusText {
    ViStatus status;
    std::string_view text;
};

constexpr std::array statusTexts = {
    StatusText{VI_SUCCESS, "VI_SUCCESS: Operation completed successfully."},
    StatusText{VI_SUCCESS_EVENT_EN, "VI_SUCCESS_EVENT_EN: Specified event is already enabled."},
    StatusText{VI_SUCCESS_EVENT_DIS, "VI_SUCCESS_EVENT_DIS: Specified event is already disabled."},
    StatusText{VI_SUCCESS_QUEUE_EMPTY,
               "VI_SUCCESS_QUEUE_EMPTY: Operation completed successfully, but the queue was "
               "already empty."},
    StatusText{VI_SUCCESS_TERM_CHAR,
               "VI_SUCCESS_TERM_CHAR: The specified termination character was read."},
    StatusText{VI_SUCCESS_MAX_CNT,
               "VI_SUCCESS_MAX_CNT: The number of bytes read is equal to the input count."},
    StatusText{VI_SUCCESS_DEV_NPRESENT,
               "VI_SUCCESS_DEV_NPRESENT: Session opened successfully, but the device at the "
               "specified address is not responding."},
    StatusText{VI_SUCCESS_NESTED_SHARED,
               "VI_SUCCESS_NESTED_SHARED: Operation completed successfully, and this session has "
               "nested shared locks."},
    StatusText{VI_SUCCESS_NESTED_EXCLUSIVE,
               "VI_SUCCESS_NESTED_EXCLUSIVE: Operation completed successfully, and this session "
               "has nested exclusive locks."},
    StatusText{VI_WARN_NSUP_ATTR_STATE,
               "VI_WARN_NSUP_ATTR_STATE: Although the specified state of the attribute is "
               "valid, it is not supported by this implementation."},
    StatusText{VI_WARN_UNKNOWN_STATUS,
               "VI_WARN_UNKNOWN_STATUS: The status code passed to the operation could not be "
               "interpreted."},
    StatusText{VI_WARN_QUEUE_OVERFLOW,
               "VI_WARN_QUEUE_OVERFLOW: The event returned is valid. One or more events that "
               "occurred have not been raised because there was no room available on the queue at "
               "the time of their occurrence."},
    StatusText{VI_WARN_CONFIG_NLOADED,
               "VI_WARN_CONFIG_NLOADED: The specified configuration either does not exist or could "
               "not be loaded; using VISA-specified defaults instead."},
    StatusText{VI_WARN_NULL_OBJECT,
               "VI_WARN_NULL_OBJECT: The specified object reference is uninitialized."},
    StatusText{VI_WARN_EXT_FUNC_NIMPL,
               "VI_WARN_EXT_FUNC_NIMPL: The operation succeeded, but a lower level driver did not "
               "implement the extended functionality."},
    StatusText{VI_WARN_NSUP_BUF, "VI_WARN_NSUP_BUF: The specified buffer is not supported."},
    StatusText{VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR: Unknown system error."},
    StatusText{VI_ERROR_INV_OBJECT,
               "VI_ERROR_INV_OBJECT: The given session or object reference is invalid."},
    StatusText{VI_ERROR_RSRC_LOCKED,
               "VI_ERROR_RSRC_LOCKED: Specified type of lock cannot be obtained, or specified "
               "operation cannot be performed, because the resource is locked."},
    StatusText{VI_ERROR_INV_EXPR, "VI_ERROR_INV_EXPR: Invalid expression specified for search."},
    StatusText{VI_ERROR_RSRC_NFOUND,
               "VI_ERROR_RSRC_NFOUND: Insufficient location information or the requested "
               "device or resource is not present in the system."},
    StatusText{VI_ERROR_INV_RSRC_NAME,
               "VI_ERROR_INV_RSRC_NAME: Invalid resource reference specified. Parsing error."},
    StatusText{VI_ERROR_INV_ACC_MODE, "VI_ERROR_INV_ACC_MODE: Invalid access mode."},
    StatusText{VI_ERROR_TMO, "VI_ERROR_TMO: Timeout expired before operation completed."},
    StatusText{VI_ERROR_CLOSING_FAILED,
               "VI_ERROR_CLOSING_FAILED: Unable to deallocate the previously allocated data "
               "structures corresponding to this session or object reference."},
    StatusText{VI_ERROR_NSUP_ATTR,
               "VI_ERROR_NSUP_ATTR: The specified attribute is not defined or supported by the "
               "referenced session or object."},
    StatusText{VI_ERROR_NSUP_ATTR_STATE,
               "VI_ERROR_NSUP_ATTR_STATE: The specified state of the attribute is not valid, or "
               "is not supported as defined by the session or object."},
    StatusText{VI_ERROR_ATTR_READONLY,
               "VI_ERROR_ATTR_READONLY: The specified attribute is "
               "read-only."},
    StatusText{VI_SUCCESS_NCHAIN,
               "VI_SUCCESS_NCHAIN: Event handled successfully. Do not invoke any other handlers "
               "on this session for this event."},
    StatusText{VI_SUCCESS_SYNC,
               "VI_SUCCESS_SYNC: Asynchronous operation request was actually performed "
               "synchronously."},
    StatusText{VI_ERROR_INV_DEGREE, "VI_ERROR_INV_DEGREE: Specified degree is invalid."},
    StatusText{VI_ERROR_INV_JOB_ID, "VI_ERROR_INV_JOB_ID: Specified job identifier is invalid."},
    StatusText{VI_ERROR_QUEUE_OVERFLOW,
               "VI_ERROR_QUEUE_OVERFLOW: The event queue for the specified type has overflowed, "
               "usually because earlier events were not closed."},
    StatusText{VI_ERROR_INV_EVENT,
               "VI_ERROR_INV_EVENT: Specified event type is not supported by the resource."},
    StatusText{VI_ERROR_INV_MECH, "VI_ERROR_INV_MECH: Invalid mechanism specified."},
    StatusText{
        VI_ERROR_HNDLR_NINSTALLED,
        "VI_ERROR_HNDLR_NINSTALLED: A handler is not currently installed for the specified event."},
    StatusText{VI_ERROR_INV_HNDLR_REF,
               "VI_ERROR_INV_HNDLR_REF: The given handler reference is invalid."},
    StatusText{VI_ERROR_INV_CONTEXT, "VI_ERROR_INV_CONTEXT: Specified event context is invalid."},
    StatusText{VI_ERROR_NENABLED,
               "VI_ERROR_NENABLED: The session must be enabled for events of the specified type in "
               "order to receive them."},
    StatusText{VI_ERROR_INV_LOCK_TYPE,
               "VI_ERROR_INV_LOCK_TYPE: The specified type of lock is not supported by this "
               "resource."},
    StatusText{VI_ERROR_INV_ACCESS_KEY,
               "VI_ERROR_INV_ACCESS_KEY: The access key to the resource associated with this "
               "session is invalid."},
    StatusText{VI_ERROR_ABORT, "VI_ERROR_ABORT: User abort occurred during transfer."},
    StatusText{VI_ERROR_RAW_WR_PROT_VIOL,
               "VI_ERROR_RAW_WR_PROT_VIOL: Violation of raw write protocol occurred during "
               "transfer."},
    StatusText{VI_ERROR_RAW_RD_PROT_VIOL,
               "VI_ERROR_RAW_RD_PROT_VIOL: Violation of raw read protocol occurred during "
               "transfer."},
    StatusText{VI_ERROR_OUTP_PROT_VIOL,
               "VI_ERROR_OUTP_PROT_VIOL: Device reported an output protocol error during "
               "transfer."},
    StatusText{VI_ERROR_INP_PROT_VIOL,
               "VI_ERROR_INP_PROT_VIOL: Device reported an input protocol error during "
               "transfer."},
    StatusText{VI_ERROR_ALLOC,
               "VI_ERROR_ALLOC: Insufficient system resources to perform necessary memory "
               "allocation."},
    StatusText{VI_ERROR_INV_MASK, "VI_ERROR_INV_MASK: Invalid buffer mask specified."},
    StatusText{VI_ERROR_IO, "VI_ERROR_IO: Could not perform operation because of I/O error."},
    StatusText{VI_ERROR_INV_FMT,
               "VI_ERROR_INV_FMT: A format specifier in the format string is invalid."},
    StatusText{VI_ERROR_NSUP_FMT,
               "VI_ERROR_NSUP_FMT: A format specifier in the format string is not supported."},
    StatusText{
        VI_ERROR_NSUP_MODE,
        "VI_ERROR_NSUP_MODE: The specified mode is not supported by this VISA implementation."},
    StatusText{VI_ERROR_NSUP_OPER,
               "VI_ERROR_NSUP_OPER: The given session or object reference does not support "
               "this operation."},
    StatusText{VI_ERROR_ASRL_PARITY,
               "VI_ERROR_ASRL_PARITY: A parity error occurred during transfer."},
    StatusText{VI_ERROR_ASRL_FRAMING,
               "VI_ERROR_ASRL_FRAMING: A framing error occurred during transfer."},
    StatusText{VI_ERROR_ASRL_OVERRUN,
               "VI_ERROR_ASRL_OVERRUN: An overrun error occurred during transfer. A character "
               "was not read from the hardware before the next character arrived."},
    StatusText{VI_ERROR_USER_BUF,
               "VI_ERROR_USER_BUF: A specified user buffer is not valid or cannot be accessed "
               "for the required size."},
    StatusText{VI_ERROR_RSRC_BUSY,
               "VI_ERROR_RSRC_BUSY: The resource is valid, but VISA cannot currently access "
               "it."},
    StatusText{VI_ERROR_INV_PARAMETER,
               "VI_ERROR_INV_PARAMETER: The value of some parameter is invalid."},
    StatusText{VI_ERROR_INV_PROT, "VI_ERROR_INV_PROT: The protocol specified is invalid."},
    StatusText{VI_ERROR_INV_SIZE, "VI_ERROR_INV_SIZE: Invalid size of window specified."},
    StatusText{VI_ERROR_NIMPL_OPER, "VI_ERROR_NIMPL_OPER: The given operation is not implemented."},
    StatusText{VI_ERROR_INV_LENGTH, "VI_ERROR_INV_LENGTH: Invalid length specified."},
    StatusText{VI_ERROR_INV_MODE, "VI_ERROR_INV_MODE: Invalid mode specified."},
    StatusText{VI_ERROR_SESN_NLOCKED,
               "VI_ERROR_SESN_NLOCKED: The current session did not have any lock on the "
               "resource."},
    StatusText{VI_ERROR_LIBRARY_NFOUND,
               "VI_ERROR_LIBRARY_NFOUND: A code library required by VISA could not be located "
               "or loaded."},
    StatusText{VI_ERROR_CONN_LOST,
               "VI_ERROR_CONN_LOST: The connection for the given session has been lost."},
    StatusText{VI_ERROR_MACHINE_NAVAIL,
               "VI_ERROR_MACHINE_NAVAIL: The remote machine does not exist or is not accepting "
               "any connections."},
    StatusText{VI_ERROR_NPERMISSION,
               "VI_ERROR_NPERMISSION: Access to the remote machine is denied."},
};

void copyText(std::string_view text, ViChar desc[]) {
    // VISA status texts fill a caller's buffer of 256 characters.
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    std::memcpy(desc, text.data(), n);
    desc[n] = '\0';
}

const StatusText* find(ViStatus status) {
    const auto it = std::find_if(statusTexts.begin(), statusTexts.end(),
                                 [status](const StatusText& s) { return s.status == status; });
    return it == statusTexts.end() ? nullptr : &*it;
}

}  // namespace

std::string_view qvisa::describeStatus(ViStatus status) {
    const StatusText* found = find(status);
    if (!found) return {};
    const std::string_view text = found->text;
    const std::size_t colon = text.find(": ");
    return colon == std::string_view::npos ? text : text.substr(colon + 2);
}

extern "C" QVISA_API ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    return qvisa::atBoundary([&]() -> ViStatus {
        // Any session will do, a closed one or none too: a driver asks for the text of the
        // very status that told it its session failed to open.
        (void)vi;
        if (!desc) return qvisa::failWith(VI_ERROR_USER_BUF, "no buffer for the description");
        if (const StatusText* found = find(status)) {
            copyText(found->text, desc);
            return VI_SUCCESS;
        }
        char text[64];
        // The buffer holds the longest text this format makes.
        (void)std::snprintf(text, sizeof text, "Unknown status code 0x%08X.",
                            static_cast<unsigned>(status));
        copyText(text, desc);
        return VI_WARN_UNKNOWN_STATUS;
    });
}
