// What qvisa does not serve answers with a status, never a crash: events of the types
// a session does not raise are refused cleanly (and switching all of them off, as
// programs do before they close, succeeds), and the operations of other kinds of
// resources are not supported.
#include <gtest/gtest.h>
#include <visa.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "test_visa_peer.h"

namespace {

using qvtest::ChunkPeer;

TEST(Events, TypesALinkDoesNotRaiseAreRefusedAndAllEnabledEventsAreNone) {
    ChunkPeer peer("events");
    const ViSession vi = peer.vi();
    // An in-process link has no service requests (VXI-11 has: test_visa_events.cpp).
    for (const ViEventType type : std::initializer_list<ViEventType>{
             VI_EVENT_SERVICE_REQ, VI_EVENT_TRIG, VI_EVENT_CLEAR, 0x12345678ul}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(viEnableEvent(vi, type, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT);
        EXPECT_EQ(viDisableEvent(vi, type, VI_ALL_MECH), VI_ERROR_INV_EVENT);
        EXPECT_EQ(viDiscardEvents(vi, type, VI_ALL_MECH), VI_ERROR_INV_EVENT);
        ViEventType out = 99;
        ViEvent context = 99;
        EXPECT_EQ(viWaitOnEvent(vi, type, 0, &out, &context), VI_ERROR_INV_EVENT);
        EXPECT_EQ(out, 0u);
        EXPECT_EQ(context, VI_NULL);
        EXPECT_EQ(
            viInstallHandler(
                vi, type,
                [](ViSession, ViEventType, ViEvent, ViAddr) -> ViStatus { return VI_SUCCESS; },
                nullptr),
            VI_ERROR_INV_EVENT);
        EXPECT_EQ(viUninstallHandler(vi, type, nullptr, nullptr), VI_ERROR_INV_EVENT);
    }
    EXPECT_EQ(viEnableEvent(vi, VI_ALL_ENABLED_EVENTS, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT);
    EXPECT_EQ(viDisableEvent(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_EVENT_DIS);
    EXPECT_EQ(viDiscardEvents(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_QUEUE_EMPTY);
    EXPECT_EQ(viWaitOnEvent(vi, VI_ALL_ENABLED_EVENTS, 5000, nullptr, nullptr), VI_ERROR_NENABLED);
    EXPECT_EQ(viDisableEvent(peer.rm(), VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_EVENT_DIS);
    // Mechanisms are checked as VISA defines them.
    EXPECT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, 0, VI_NULL), VI_ERROR_INV_MECH);
    EXPECT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR | VI_SUSPEND_HNDLR, VI_NULL),
              VI_ERROR_INV_MECH);
    EXPECT_EQ(viDisableEvent(vi, VI_ALL_ENABLED_EVENTS, 8), VI_ERROR_INV_MECH);
    EXPECT_EQ(viInstallHandler(vi, VI_EVENT_SERVICE_REQ, nullptr, nullptr), VI_ERROR_INV_HNDLR_REF);
    // A resource manager raises none of them.
    for (const ViEventType type : std::initializer_list<ViEventType>{
             VI_EVENT_SERVICE_REQ, VI_EVENT_IO_COMPLETION, VI_EVENT_EXCEPTION}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(viEnableEvent(peer.rm(), type, VI_HNDLR, VI_NULL), VI_ERROR_INV_EVENT);
    }
    // No traffic on the way.
    EXPECT_TRUE(peer.writes().empty());
}

// The handle is judged before anything else: disabling all events succeeds on a real session, but
// here the same arguments give VI_ERROR_INV_OBJECT.
TEST(Events, AHandleThatNamesNoSessionIsRefused) {
    EXPECT_EQ(viEnableEvent(0xFFFFFF, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL),
              VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viDisableEvent(0xFFFFFF, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viWaitOnEvent(0xFFFFFF, VI_ALL_ENABLED_EVENTS, 0, nullptr, nullptr),
              VI_ERROR_INV_OBJECT);
}

TEST(Unsupported, OperationsOfOtherResourceKindsSaySoOnEverySession) {
    ChunkPeer peer("unsupported");
    ViUInt8 u8 = 1;
    ViUInt16 u16 = 1;
    ViUInt32 u32 = 1;
    ViUInt64 u64 = 1;
    ViJobId job = 0;
    ViAddr address = nullptr;
    ViBusAddress offset = 0;
    ViByte bytes[4] = {};
    const std::pair<const char*, std::function<ViStatus(ViSession)>> operations[] = {
        {"viIn8", [&](ViSession vi) { return viIn8(vi, 1, 0, &u8); }},
        {"viIn16", [&](ViSession vi) { return viIn16(vi, 1, 0, &u16); }},
        {"viIn32", [&](ViSession vi) { return viIn32(vi, 1, 0, &u32); }},
        {"viIn64Ex", [&](ViSession vi) { return viIn64Ex(vi, 1, 0, &u64); }},
        {"viOut32", [&](ViSession vi) { return viOut32(vi, 1, 0, 5); }},
        {"viMoveIn16", [&](ViSession vi) { return viMoveIn16(vi, 1, 0, 1, &u16); }},
        {"viMoveOut8Ex", [&](ViSession vi) { return viMoveOut8Ex(vi, 1, 0, 1, &u8); }},
        {"viMapAddress",
         [&](ViSession vi) { return viMapAddress(vi, 1, 0, 4, 0, nullptr, &address); }},
        {"viUnmapAddress", [&](ViSession vi) { return viUnmapAddress(vi); }},
        {"viMemAlloc", [&](ViSession vi) { return viMemAlloc(vi, 16, &offset); }},
        {"viMemFree", [&](ViSession vi) { return viMemFree(vi, 0); }},
        {"viMove", [&](ViSession vi) { return viMove(vi, 1, 0, 1, 1, 0, 1, 1); }},
        {"viMoveAsync", [&](ViSession vi) { return viMoveAsync(vi, 1, 0, 1, 1, 0, 1, 1, &job); }},
        {"viReadToFile", [&](ViSession vi) { return viReadToFile(vi, "/tmp/x", 4, &u32); }},
        {"viWriteFromFile", [&](ViSession vi) { return viWriteFromFile(vi, "/tmp/x", 4, &u32); }},
        {"viGpibControlATN", [&](ViSession vi) { return viGpibControlATN(vi, 0); }},
        {"viGpibSendIFC", [&](ViSession vi) { return viGpibSendIFC(vi); }},
        {"viGpibCommand", [&](ViSession vi) { return viGpibCommand(vi, bytes, 1, &u32); }},
        {"viGpibPassControl", [&](ViSession vi) { return viGpibPassControl(vi, 1, 0); }},
        {"viVxiCommandQuery", [&](ViSession vi) { return viVxiCommandQuery(vi, 0, 0, &u32); }},
        {"viAssertUtilSignal", [&](ViSession vi) { return viAssertUtilSignal(vi, 0); }},
        {"viAssertIntrSignal", [&](ViSession vi) { return viAssertIntrSignal(vi, 0, 0); }},
        {"viMapTrigger", [&](ViSession vi) { return viMapTrigger(vi, 0, 1, 0); }},
        {"viUnmapTrigger", [&](ViSession vi) { return viUnmapTrigger(vi, 0, 1); }},
        {"viUsbControlOut",
         [&](ViSession vi) { return viUsbControlOut(vi, 0, 0, 0, 0, 0, bytes); }},
        {"viUsbControlIn",
         [&](ViSession vi) { return viUsbControlIn(vi, 0, 0, 0, 0, 4, bytes, &u16); }},
    };
    for (const auto& [name, call] : operations) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(peer.vi()), VI_ERROR_NSUP_OPER);
        EXPECT_EQ(call(peer.rm()), VI_ERROR_NSUP_OPER);
        EXPECT_EQ(call(0xFFFFFF), VI_ERROR_INV_OBJECT);
    }
    EXPECT_EQ(u8, 1);  // outputs untouched
    EXPECT_EQ(u32, 1u);
    viPeek16(peer.vi(), nullptr, &u16);
    EXPECT_EQ(u16, 0);  // nothing is mapped: a peek reads nothing but 0
    viPoke32(peer.vi(), nullptr, 7);
    EXPECT_TRUE(peer.writes().empty());
}

}  // namespace
