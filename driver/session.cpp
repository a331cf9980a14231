// Opening and closing a session: the serial line and buffer set-up, the identity check,
// the per-session data block and the instrument's data format.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string_view>
#include <unordered_map>

#include "dvQV4200_internal.h"
#include "dvQV4200/instrument_tables.h"

namespace {

constexpr std::string_view serialWakeUp = "\r";
constexpr std::string_view identityQuery = "*IDN?\r";
constexpr std::string_view defaultSetup = "*CLS;:FORM INT;:FORM:DINT OFF\r";
constexpr std::string_view dataFormat = "FORM INT;FORM:DINT 1\r";
constexpr const char* identityPattern = "QV4";

constexpr ViUInt32 serialBufferSize = 5000;
constexpr ViUInt32 ioBufferSize = 4000;
constexpr ViAttrState serialBaud = qv4200::instrument::serialBaud;
constexpr ViAttrState serialDataBits = qv4200::instrument::serialDataBits;
constexpr ViAttrState carriageReturn = qv4200::instrument::replyTerminator;

struct AttributeSetting {
    ViAttr attribute;
    ViAttrState value;
};

// The serial line: 115200 baud, 8N1, RTS/CTS; replies end at the carriage return and
// VISA adds nothing when writing.
constexpr std::array<AttributeSetting, 5> serialLine{{
    {VI_ATTR_ASRL_BAUD, serialBaud},
    {VI_ATTR_ASRL_DATA_BITS, serialDataBits},
    {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE},
    {VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE},
    {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_RTS_CTS},
}};
constexpr std::array<AttributeSetting, 3> serialTermination{{
    {VI_ATTR_TERMCHAR, carriageReturn},
    {VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR},
    {VI_ATTR_ASRL_END_OUT, VI_ASRL_END_NONE},
}};
constexpr std::array<AttributeSetting, 2> sessionTiming{{
    {VI_ATTR_TERMCHAR_EN, VI_FALSE},
    {VI_ATTR_TMO_VALUE, normalTimeoutMs},
}};
constexpr std::array<AttributeSetting, 2> bufferModes{{
    {VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS},
    {VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS},
}};

ViStatus setAll(ViSession vi, std::span<const AttributeSetting> settings) {
    for (const AttributeSetting& setting : settings) {
        const ViStatus status = viSetAttribute(vi, setting.attribute, setting.value);
        if (status < 0) return status;
    }
    return VI_SUCCESS;
}

ViStatus configureSerialLine(ViSession vi) {
    ViStatus status = setAll(vi, serialLine);
    if (status < 0) return status;
    status = viSetBuf(vi, VI_ASRL_IN_BUF | VI_ASRL_OUT_BUF, serialBufferSize);
    if (status < 0) return status;
    status = setAll(vi, serialTermination);
    if (status < 0) return status;
    // What the last program left the instrument sending (a trace it stopped reading)
    // goes before the first command, or it would be read as the answers to ours. A
    // line that stays silent is taken as clean; an answer that was still being worked
    // out when init looked arrives later, and the identity check below catches it.
    dvQV4200_drainUntilQuiet(vi, Expect::Silence);
    // A lone carriage return ends whatever the instrument's parser may hold.
    return dvQV4200_writeText(vi, serialWakeUp);
}

ViStatus configureSession(ViSession vi) {
    ViStatus status = setAll(vi, sessionTiming);
    if (status < 0) return status;
    status = viSetBuf(vi, VI_READ_BUF | VI_WRITE_BUF, ioBufferSize);
    if (status < 0) return status;
    return setAll(vi, bufferModes);
}

// Frees a block the driver allocated.
struct FreeBlock {
    void operator()(SessionData* block) const { delete block; }
};
using OwnedSessionData = std::unique_ptr<SessionData, FreeBlock>;

ViStatus attachedBlock(ViSession vi, SessionData** block) {
    ViAddr address = nullptr;
    const ViStatus status = viGetAttribute(vi, VI_ATTR_USER_DATA, &address);
    *block = static_cast<SessionData*>(address);
    return status;
}

ViAttrState asAttribute(SessionData* block) {
    return static_cast<ViAttrState>(reinterpret_cast<std::uintptr_t>(block));
}

// When dvQV4200_init gives up after the data block was attached, the block goes with
// the sessions, so that nothing is left behind.
void freeAttachedBlock(ViSession vi) {
    SessionData* block = nullptr;
    if (attachedBlock(vi, &block) >= 0 && block != nullptr) {
        viSetAttribute(vi, VI_ATTR_USER_DATA, VI_NULL);
        dvQV4200_forgetBlock(vi);
        delete block;
    }
}

std::mutex registryLock;
std::unordered_map<ViSession, SessionData*>& registry() {
    static std::unordered_map<ViSession, SessionData*> blocks;
    return blocks;
}

ViStatus openInstrument(ViRsrc resourceName, ViBoolean IDQuery, ViPSession vi) {
    if (dvQV4200_invalidViBooleanRange(IDQuery)) return VI_ERROR_PARAMETER2;
    if (resourceName == VI_NULL) return VI_ERROR_PARAMETER1;
    if (vi == VI_NULL) return VI_ERROR_PARAMETER3;

    ViSession rm = VI_NULL;
    ViStatus status = viOpenDefaultRM(&rm);
    if (status < 0) return status;
    status = viOpen(rm, resourceName, VI_NULL, 0, vi);
    if (status < 0) {
        viClose(rm);
        return status;
    }

    const bool serial = dvQV4200_isSerial(*vi);
    if (serial) {
        status = configureSerialLine(*vi);
    } else {
        // A device clear empties what the last program left in the instrument's output
        // queue before anything else is said.
        status = dvQV4200_clearLink(*vi);
    }
    if (status < 0) return dvQV4200_initCleanUp(rm, vi, status);
    status = configureSession(*vi);
    if (status < 0) return dvQV4200_initCleanUp(rm, vi, status);

    if (IDQuery == VI_TRUE) {
        // On a serial line the first reply may be the late answer to the last
        // program's query: the line is then drained and the identity asked once more.
        const int attempts = serial ? 2 : 1;
        bool identified = false;
        for (int attempt = 0; attempt < attempts && !identified; ++attempt) {
            if (attempt > 0) dvQV4200_drainUntilQuiet(*vi);
            status = dvQV4200_writeText(*vi, identityQuery);
            if (status < 0) return dvQV4200_initCleanUp(rm, vi, status);
            std::array<ViByte, replyBufferSize> reply;
            ViUInt32 count = 0;
            // A failed read leaves the session open for the caller to inspect or close.
            status = dvQV4200_readReply(*vi, reply, &count);
            if (status < 0) return status;
            identified =
                rt::FindPattern(reinterpret_cast<const char*>(reply.data()), 0,
                                static_cast<int>(count), identityPattern, true, false) >= 0;
        }
        if (!identified) return dvQV4200_initCleanUp(rm, vi, VI_ERROR_FAIL_ID);
    }

    status = dvQV4200_defaultInstrSetup(*vi);
    if (status >= 0) status = dvQV4200_writeText(*vi, dataFormat);
    if (status < 0) {
        freeAttachedBlock(*vi);
        return dvQV4200_initCleanUp(rm, vi, status);
    }

    if (SessionData* block = dvQV4200_sessionData(*vi)) block->resourceManager = rm;
    return dvQV4200_instrStatus(*vi);
}

// Returns once no call holds the block (a call woken by the close is leaving).
void waitUntilLetGo(SessionData& block) {
    block.call.lock();
    block.call.unlock();
}

// The close of a session dvQV4200_init opened: closing the session first wakes a call
// blocked in it on another thread (its VISA call returns at once, and so does the
// call); the block goes once that call has let go of it.
ViStatus closeOpenedInstrument(ViSession vi, SessionData* block) {
    const ViSession rm = block->resourceManager;
    const ViStatus status = viClose(vi);
    if (status < VI_SUCCESS) return status;
    dvQV4200_forgetBlock(vi);
    waitUntilLetGo(*block);
    delete block;
    viClose(rm);
    return status;
}

ViStatus closeInstrument(ViSession vi) {
    if (SessionData* block = dvQV4200_registeredBlock(vi);
        block != nullptr && block->resourceManager != VI_NULL && block->resourceManager != vi) {
        return closeOpenedInstrument(vi, block);
    }
    ViSession rm = VI_NULL;
    ViStatus status = viGetAttribute(vi, VI_ATTR_RM_SESSION, &rm);
    if (status < 0) return status;
    // A resource-manager session is no instrument session: closing it would close every
    // session opened through it.
    if (rm == vi || rm == VI_NULL) return VI_ERROR_NSUP_OPER;
    SessionData* block = nullptr;
    status = attachedBlock(vi, &block);
    if (status < 0) return status;

    const OwnedSessionData owned(block);
    status = viClose(vi);
    if (block != nullptr) {
        dvQV4200_forgetBlock(vi);
        waitUntilLetGo(*block);
    }
    viClose(rm);
    return status;
}

}  // namespace

DVQV4200_API ViStatus _VI_FUNC dvQV4200_init(ViRsrc resourceName, ViBoolean IDQuery,
                                             ViPSession vi) {
    return dvQV4200_guarded(
        [&]() -> ViStatus { return openInstrument(resourceName, IDQuery, vi); });
}

ViStatus dvQV4200_defaultInstrSetup(ViSession vi) {
    SessionData* block = nullptr;
    ViStatus status = attachedBlock(vi, &block);
    if (status != VI_SUCCESS) return status;

    OwnedSessionData fresh;
    if (block == nullptr) {
        fresh.reset(new (std::nothrow) SessionData);
        if (!fresh) return VI_ERROR_ALLOC;  // VISA's status for memory it could not get
        block = fresh.get();
    }
    block->first = 0;
    block->second = 0;
    block->third = 0;
    rt::Fmt(block->revision, "%s<%s", DVQV4200_REVISION);

    status = viSetAttribute(vi, VI_ATTR_USER_DATA, asAttribute(block));
    if (status < 0) return status;  // a block allocated here is freed again
    (void)fresh.release();          // the session owns it now; dvQV4200_close frees it
    dvQV4200_registerBlock(vi, block);

    return dvQV4200_writeText(vi, defaultSetup);
}

ViStatus dvQV4200_initCleanUp(ViSession rmSession, ViPSession vi, ViStatus status) {
    viClose(*vi);
    viClose(rmSession);
    *vi = VI_NULL;
    return status;
}

void dvQV4200_registerBlock(ViSession vi, SessionData* block) {
    const std::lock_guard<std::mutex> guard(registryLock);
    registry()[vi] = block;
}

void dvQV4200_forgetBlock(ViSession vi) {
    const std::lock_guard<std::mutex> guard(registryLock);
    registry().erase(vi);
}

SessionData* dvQV4200_registeredBlock(ViSession vi) {
    const std::lock_guard<std::mutex> guard(registryLock);
    const auto found = registry().find(vi);
    return found == registry().end() ? nullptr : found->second;
}

DVQV4200_API ViStatus _VI_FUNC dvQV4200_close(ViSession vi) {
    return dvQV4200_guarded([&]() -> ViStatus { return closeInstrument(vi); });
}
