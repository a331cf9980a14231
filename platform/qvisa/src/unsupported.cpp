// Operations of other kinds of resources: register-based access, GPIB bus control, VXI,
// USB control pipes and file transfers. qvisa serves message-based
// instrument sessions only; these exist so that a program written for any VISA loads
// and runs, and learns from the status that the operation is not there.
#include <string>
#include <string_view>

#include "boundary.h"
#include "cause.h"
#include "session.h"
#include "visa.h"

namespace {

ViStatus unsupported(ViObject vi, const char* operation) {
    return qvisa::atOperation(vi, operation, [&]() -> ViStatus {
        if (!qvisa::findSession(vi)) return VI_ERROR_INV_OBJECT;
        return qvisa::failWith(
            VI_ERROR_NSUP_OPER,
            std::string(operation) +
                " is not supported: qvisa serves message-based instrument sessions");
    });
}

}  // namespace

extern "C" {

QVISA_API ViStatus viReadToFile(ViSession vi, ViConstString, ViUInt32, ViPUInt32) {
    return unsupported(vi, "viReadToFile");
}

QVISA_API ViStatus viWriteFromFile(ViSession vi, ViConstString, ViUInt32, ViPUInt32) {
    return unsupported(vi, "viWriteFromFile");
}

QVISA_API ViStatus viGpibControlATN(ViSession vi, ViUInt16) {
    return unsupported(vi, "viGpibControlATN");
}

QVISA_API ViStatus viGpibSendIFC(ViSession vi) {
    return unsupported(vi, "viGpibSendIFC");
}

QVISA_API ViStatus viGpibCommand(ViSession vi, ViConstBuf, ViUInt32, ViPUInt32) {
    return unsupported(vi, "viGpibCommand");
}

QVISA_API ViStatus viGpibPassControl(ViSession vi, ViUInt16, ViUInt16) {
    return unsupported(vi, "viGpibPassControl");
}

QVISA_API ViStatus viVxiCommandQuery(ViSession vi, ViUInt16, ViUInt32, ViPUInt32) {
    return unsupported(vi, "viVxiCommandQuery");
}

QVISA_API ViStatus viAssertUtilSignal(ViSession vi, ViUInt16) {
    return unsupported(vi, "viAssertUtilSignal");
}

QVISA_API ViStatus viAssertIntrSignal(ViSession vi, ViInt16, ViUInt32) {
    return unsupported(vi, "viAssertIntrSignal");
}

QVISA_API ViStatus viMapTrigger(ViSession vi, ViInt16, ViInt16, ViUInt16) {
    return unsupported(vi, "viMapTrigger");
}

QVISA_API ViStatus viUnmapTrigger(ViSession vi, ViInt16, ViInt16) {
    return unsupported(vi, "viUnmapTrigger");
}

QVISA_API ViStatus viUsbControlOut(ViSession vi, ViInt16, ViInt16, ViUInt16, ViUInt16, ViUInt16,
                                   ViConstBuf) {
    return unsupported(vi, "viUsbControlOut");
}

QVISA_API ViStatus viUsbControlIn(ViSession vi, ViInt16, ViInt16, ViUInt16, ViUInt16, ViUInt16,
                                  ViPBuf, ViPUInt16) {
    return unsupported(vi, "viUsbControlIn");
}

QVISA_API ViStatus viMapAddress(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViBoolean, ViAddr,
                                ViPAddr) {
    return unsupported(vi, "viMapAddress");
}

QVISA_API ViStatus viUnmapAddress(ViSession vi) {
    return unsupported(vi, "viUnmapAddress");
}

QVISA_API ViStatus viMemAlloc(ViSession vi, ViBusSize, ViPBusAddress) {
    return unsupported(vi, "viMemAlloc");
}

QVISA_API ViStatus viMemFree(ViSession vi, ViBusAddress) {
    return unsupported(vi, "viMemFree");
}

QVISA_API ViStatus viMove(ViSession vi, ViUInt16, ViBusAddress, ViUInt16, ViUInt16, ViBusAddress,
                          ViUInt16, ViBusSize) {
    return unsupported(vi, "viMove");
}

QVISA_API ViStatus viMoveAsync(ViSession vi, ViUInt16, ViBusAddress, ViUInt16, ViUInt16,
                               ViBusAddress, ViUInt16, ViBusSize, ViPJobId) {
    return unsupported(vi, "viMoveAsync");
}

QVISA_API ViStatus viIn8(ViSession vi, ViUInt16, ViBusAddress, ViPUInt8) {
    return unsupported(vi, "viIn8");
}

QVISA_API ViStatus viIn16(ViSession vi, ViUInt16, ViBusAddress, ViPUInt16) {
    return unsupported(vi, "viIn16");
}

QVISA_API ViStatus viIn32(ViSession vi, ViUInt16, ViBusAddress, ViPUInt32) {
    return unsupported(vi, "viIn32");
}

QVISA_API ViStatus viIn64(ViSession vi, ViUInt16, ViBusAddress, ViPUInt64) {
    return unsupported(vi, "viIn64");
}

QVISA_API ViStatus viOut8(ViSession vi, ViUInt16, ViBusAddress, ViUInt8) {
    return unsupported(vi, "viOut8");
}

QVISA_API ViStatus viOut16(ViSession vi, ViUInt16, ViBusAddress, ViUInt16) {
    return unsupported(vi, "viOut16");
}

QVISA_API ViStatus viOut32(ViSession vi, ViUInt16, ViBusAddress, ViUInt32) {
    return unsupported(vi, "viOut32");
}

QVISA_API ViStatus viOut64(ViSession vi, ViUInt16, ViBusAddress, ViUInt64) {
    return unsupported(vi, "viOut64");
}

QVISA_API ViStatus viIn8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViPUInt8) {
    return unsupported(vi, "viIn8Ex");
}

QVISA_API ViStatus viIn16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViPUInt16) {
    return unsupported(vi, "viIn16Ex");
}

QVISA_API ViStatus viIn32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViPUInt32) {
    return unsupported(vi, "viIn32Ex");
}

QVISA_API ViStatus viIn64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViPUInt64) {
    return unsupported(vi, "viIn64Ex");
}

QVISA_API ViStatus viOut8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt8) {
    return unsupported(vi, "viOut8Ex");
}

QVISA_API ViStatus viOut16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt16) {
    return unsupported(vi, "viOut16Ex");
}

QVISA_API ViStatus viOut32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt32) {
    return unsupported(vi, "viOut32Ex");
}

QVISA_API ViStatus viOut64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt64) {
    return unsupported(vi, "viOut64Ex");
}

QVISA_API ViStatus viMoveIn8(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt8) {
    return unsupported(vi, "viMoveIn8");
}

QVISA_API ViStatus viMoveIn16(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt16) {
    return unsupported(vi, "viMoveIn16");
}

QVISA_API ViStatus viMoveIn32(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt32) {
    return unsupported(vi, "viMoveIn32");
}

QVISA_API ViStatus viMoveIn64(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt64) {
    return unsupported(vi, "viMoveIn64");
}

QVISA_API ViStatus viMoveOut8(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt8) {
    return unsupported(vi, "viMoveOut8");
}

QVISA_API ViStatus viMoveOut16(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt16) {
    return unsupported(vi, "viMoveOut16");
}

QVISA_API ViStatus viMoveOut32(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt32) {
    return unsupported(vi, "viMoveOut32");
}

QVISA_API ViStatus viMoveOut64(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt64) {
    return unsupported(vi, "viMoveOut64");
}

QVISA_API ViStatus viMoveIn8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt8) {
    return unsupported(vi, "viMoveIn8Ex");
}

QVISA_API ViStatus viMoveIn16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt16) {
    return unsupported(vi, "viMoveIn16Ex");
}

QVISA_API ViStatus viMoveIn32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt32) {
    return unsupported(vi, "viMoveIn32Ex");
}

QVISA_API ViStatus viMoveIn64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt64) {
    return unsupported(vi, "viMoveIn64Ex");
}

QVISA_API ViStatus viMoveOut8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt8) {
    return unsupported(vi, "viMoveOut8Ex");
}

QVISA_API ViStatus viMoveOut16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt16) {
    return unsupported(vi, "viMoveOut16Ex");
}

QVISA_API ViStatus viMoveOut32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt32) {
    return unsupported(vi, "viMoveOut32Ex");
}

QVISA_API ViStatus viMoveOut64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt64) {
    return unsupported(vi, "viMoveOut64Ex");
}

// Nothing is mapped, so there is nothing to read.
QVISA_API void viPeek8(ViSession, ViAddr, ViPUInt8 val) {
    if (val) *val = 0;
}

// Nothing is mapped, so there is nothing to read.
QVISA_API void viPeek16(ViSession, ViAddr, ViPUInt16 val) {
    if (val) *val = 0;
}

// Nothing is mapped, so there is nothing to read.
QVISA_API void viPeek32(ViSession, ViAddr, ViPUInt32 val) {
    if (val) *val = 0;
}

// Nothing is mapped, so there is nothing to read.
QVISA_API void viPeek64(ViSession, ViAddr, ViPUInt64 val) {
    if (val) *val = 0;
}

QVISA_API void viPoke8(ViSession, ViAddr, ViUInt8) {}

QVISA_API void viPoke16(ViSession, ViAddr, ViUInt16) {}

QVISA_API void viPoke32(ViSession, ViAddr, ViUInt32) {}

QVISA_API void viPoke64(ViSession, ViAddr, ViUInt64) {}

}  // extern "C"
