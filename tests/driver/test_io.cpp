// The status check, the attribute guard, the block read and the catalog check, against
// a scripted instrument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvQV4200_internal.h"
#include "scripted_instrument.h"

namespace {

using qvtest::Link;
using qvtest::ScriptedInstrument;

ViAttrState attributeOf(ViSession vi, ViAttr attribute) {
    ViAttrState value = 0;
    EXPECT_GE(viGetAttribute(vi, attribute, &value), VI_SUCCESS);
    return value;
}

// After any block read, successful or not, the session is as it was between calls.
void expectSessionAtRest(ViSession vi, Link link) {
    EXPECT_EQ(attributeOf(vi, VI_ATTR_TMO_VALUE), 4000u);
    if (link == Link::Serial) {
        EXPECT_EQ(attributeOf(vi, VI_ATTR_ASRL_END_IN),
                  static_cast<ViAttrState>(VI_ASRL_END_TERMCHAR));
    }
}

// The next `size` bytes on the session, read as they come (a serial read ends at each
// carriage return): what a block read left behind.
std::string nextBytes(ViSession vi, std::size_t size) {
    std::string bytes;
    while (bytes.size() < size) {
        std::vector<ViByte> chunk(size - bytes.size());
        ViUInt32 count = 0;
        const ViStatus status =
            viRead(vi, chunk.data(), static_cast<ViUInt32>(chunk.size()), &count);
        bytes.append(reinterpret_cast<const char*>(chunk.data()), count);
        if (status < 0 || count == 0) break;
    }
    return bytes;
}

std::string dataBytes(std::size_t length, char first = 'A') {
    std::string data(length, '\0');
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<char>(first + i % 23);
    return data;
}

// ---- Status check ---------------------------------------------------------------

TEST(StatusCheck, ReadsTheEventStatusRegister) {
    const struct {
        const char* reply;
        ViStatus expected;
    } cases[] = {
        {"0\r", VI_SUCCESS},
        {"4\r", VI_SUCCESS},  // query error: not the driver's concern
        {"8\r", VI_SUCCESS},  // device-dependent error: the same
        {"16\r", DVQV4200_ERROR_INSTRUMENT_SPECIFIC},
        {"32\r", DVQV4200_ERROR_INSTRUMENT_SPECIFIC},
        {"48\r", DVQV4200_ERROR_INSTRUMENT_SPECIFIC},
        {"197\r", VI_SUCCESS},  // 0xC5: every bit but 4 and 5
        {"  33\r", DVQV4200_ERROR_INSTRUMENT_SPECIFIC},
        {"\r", VI_ERROR_INSTR_INTERPRETING_RESPONSE},
        {"ESR\r", VI_ERROR_INSTR_INTERPRETING_RESPONSE},
    };
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    for (const auto& c : cases) {
        inst.clearWritten();
        inst.on("*ESR?\r", c.reply, 1);
        EXPECT_EQ(dvQV4200_instrStatus(vi), c.expected) << c.reply;
        EXPECT_EQ(inst.written(), "*ESR?\r") << c.reply;
    }
}

TEST(StatusCheck, FailedWriteIsReturned) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.failNextWrite(VI_ERROR_IO);
    EXPECT_EQ(dvQV4200_instrStatus(vi), VI_ERROR_IO);
}

// ---- Attribute guard and interface type -------------------------------------------

TEST(AttributeGuard, PutsTheValueBackOnceOnEveryPath) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.clearAttributes();
    {
        AttributeGuard guard(vi, VI_ATTR_TMO_VALUE, 10000, 4000);
        EXPECT_EQ(guard.status(), VI_SUCCESS);
        EXPECT_EQ(attributeOf(vi, VI_ATTR_TMO_VALUE), 10000u);
    }
    EXPECT_EQ(attributeOf(vi, VI_ATTR_TMO_VALUE), 4000u);
    {
        AttributeGuard guard(vi, VI_ATTR_TMO_VALUE, 80000, 4000);
        EXPECT_EQ(guard.restore(), VI_SUCCESS);
        EXPECT_EQ(attributeOf(vi, VI_ATTR_TMO_VALUE), 4000u);
    }
    const auto changes = inst.attributes();
    ASSERT_EQ(changes.size(), 4u);  // restore() is not repeated by the destructor
    EXPECT_EQ(changes[0].value, 10000u);
    EXPECT_EQ(changes[1].value, 4000u);
    EXPECT_EQ(changes[2].value, 80000u);
    EXPECT_EQ(changes[3].value, 4000u);
}

TEST(AttributeGuard, FailedSetIsNotUndone) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.clearAttributes();
    {
        // A loop session has no serial line: the set fails and nothing is put back.
        AttributeGuard guard(vi, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE, VI_ASRL_END_TERMCHAR);
        EXPECT_LT(guard.status(), VI_SUCCESS);
        EXPECT_EQ(guard.restore(), VI_SUCCESS);
    }
    EXPECT_LE(inst.attributes().size(), 1u);
}

TEST(IsSerial, FollowsTheInterfaceType) {
    ScriptedInstrument serial(Link::Serial);
    ScriptedInstrument loop(Link::Loop);
    EXPECT_TRUE(dvQV4200_isSerial(serial.open()));
    EXPECT_FALSE(dvQV4200_isSerial(loop.open()));
    EXPECT_FALSE(dvQV4200_isSerial(static_cast<ViSession>(0x7FFF1234)));  // read fails
}

// ---- Block read ---------------------------------------------------------------------

struct BlockCase {
    const char* label;
    const BlockReadPlan* plan;
    std::string reply;          // what the instrument sends
    std::size_t expectedCount;  // bytes the read takes; the rest stays on the line
};

class SerialBlockRead : public ::testing::TestWithParam<BlockCase> {};

TEST_P(SerialBlockRead, ReadsFirstChunkThenTheRemainder) {
    const BlockCase& c = GetParam();
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    const std::string leftover = "LEFT\r";
    inst.on("QUERY?\r", c.reply + leftover, 1);
    inst.clearAttributes();

    std::vector<ViByte> buffer(recordBufferSize, 0);
    ViUInt32 count = 0;
    EXPECT_GE(dvQV4200_readBlock(vi, *c.plan, "QUERY?\r", buffer, &count), VI_SUCCESS);
    EXPECT_EQ(inst.written(), "QUERY?\r");
    EXPECT_EQ(count, c.expectedCount);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), count),
              c.reply.substr(0, c.expectedCount));
    // Exactly the planned number of bytes was taken: the next reply is intact.
    const std::string rest = c.reply.substr(c.expectedCount) + leftover;
    EXPECT_EQ(nextBytes(vi, rest.size()), rest);

    // Timeout raised (when the plan says so) and end-of-read switched off, then both
    // put back in the reverse order.
    std::vector<std::pair<ViAttr, ViAttrState>> expected;
    if (c.plan->raiseTimeout) expected.emplace_back(VI_ATTR_TMO_VALUE, 10000);
    expected.emplace_back(VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE);
    expected.emplace_back(VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR);
    if (c.plan->raiseTimeout) expected.emplace_back(VI_ATTR_TMO_VALUE, 4000);
    std::vector<std::pair<ViAttr, ViAttrState>> changes;
    for (const auto& change : inst.attributes())
        changes.emplace_back(change.attribute, change.value);
    EXPECT_EQ(changes, expected);
}

// A trace record: "#510034", 10034 bytes, then 5 bytes of trailer.
const std::string traceRecord = "#510034" + dataBytes(10034) + "\r\nEND";
const std::string smallFile = "#230" + dataBytes(30) + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Plans, SerialBlockRead,
    ::testing::Values(
        // 200, then 0 + 10034 + 5 + 7 - 200 = 9846.
        BlockCase{"TraceAtStart", &traceBlockPlan, traceRecord, 200 + 9846},
        // The "#" at 3 moves the end of the trace reply by 3.
        BlockCase{"TraceAfterPrefix", &traceBlockPlan, "ab\n" + traceRecord, 200 + 9849},
        // 200, then 10034 + 5 + 4 - 200 = 9843: the block and 2 bytes.
        BlockCase{"File", &fileBlockPlan, traceRecord, 200 + 9843},
        // A "#" further in is found, but its position is not added.
        BlockCase{"FileAfterPrefix", &fileBlockPlan, "ab\n" + traceRecord, 200 + 9843},
        BlockCase{"Setup", &setupBlockPlan, traceRecord, 200 + 9843},
        // 20, then 30 + 2 + 4 - 20 = 16.
        BlockCase{"Transfer", &transferBlockPlan, smallFile, 20 + 16},
        // L comes from exactly n digits, even when the data begin with digits.
        BlockCase{"DataBeginWithDigits", &transferBlockPlan, "#230" + std::string(30, '7') + "\r\n",
                  36},
        // A reply that is exactly the first chunk reads no remainder.
        BlockCase{"NothingAfterFirstChunk", &transferBlockPlan, "#214" + dataBytes(14) + "\r\n",
                  20}),
    [](const auto& info) { return std::string(info.param.label); });

struct HostileCase {
    const char* label;
    const BlockReadPlan* plan;
    std::string reply;
    std::size_t bufferSize;
};

class HostileBlockHeader : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileBlockHeader, IsRefusedWithoutOverrunAndTheSessionIsRestored) {
    const HostileCase& c = GetParam();
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    inst.on("QUERY?\r", c.reply, 1);

    // The block read may use only bufferSize bytes; the guard bytes behind must stay.
    constexpr std::size_t guardBytes = 64;
    std::vector<ViByte> storage(c.bufferSize + guardBytes, 0xA5);
    ViUInt32 count = 12345;
    EXPECT_EQ(dvQV4200_readBlock(vi, *c.plan, "QUERY?\r",
                                 std::span<ViByte>(storage.data(), c.bufferSize), &count),
              VI_ERROR_INSTR_INTERPRETING_RESPONSE);
    for (std::size_t i = c.bufferSize; i < storage.size(); ++i) {
        ASSERT_EQ(storage[i], 0xA5) << "written past the buffer at " << i;
    }
    EXPECT_EQ(count, 0u);
    expectSessionAtRest(vi, Link::Serial);
}

std::string padded(std::string head, std::size_t size) {
    head.resize(size, 'x');
    return head;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HostileBlockHeader,
    ::testing::Values(
        HostileCase{"NoMarker", &traceBlockPlan, padded("no block here", 200), recordBufferSize},
        HostileCase{"MarkerNotAtStart", &transferBlockPlan, padded("x#15HELLO", 20),
                    recordBufferSize},
        HostileCase{"CountDigitZero", &fileBlockPlan, padded("#0", 200), recordBufferSize},
        HostileCase{"CountDigitLetter", &transferBlockPlan, padded("#A1234", 20), recordBufferSize},
        HostileCase{"LengthNotDigits", &traceBlockPlan, padded("#51X034", 200), recordBufferSize},
        HostileCase{"LengthDigitsCutOff", &traceBlockPlan, padded("", 198) + "#5",
                    recordBufferSize},
        // 10290 + 5 + 7 > 10300.
        HostileCase{"TooLongForTheBuffer", &traceBlockPlan, padded("#510290", 200),
                    recordBufferSize},
        HostileCase{"NineDigitLength", &setupBlockPlan, padded("#9999999999", 200),
                    recordBufferSize},
        // A record that fits 10300 bytes but not the smaller buffer given.
        HostileCase{"TooLongForASmallBuffer", &traceBlockPlan, padded("#510034", 200), 5000},
        // 5 + 1 + 4 - 200 < 0.
        HostileCase{"NegativeRemainder", &fileBlockPlan, padded("#15HELLO\r\n", 200),
                    recordBufferSize}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BlockRead, NonSerialTakesOneReadOfTheBufferSize) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.on("QUERY?\r", traceRecord, 1);
    inst.clearAttributes();
    std::vector<ViByte> buffer(recordBufferSize, 0);
    ViUInt32 count = 0;
    EXPECT_GE(dvQV4200_readBlock(vi, traceBlockPlan, "QUERY?\r", buffer, &count), VI_SUCCESS);
    EXPECT_EQ(count, traceRecord.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), count), traceRecord);
    // No serial attribute is touched; the timeout is raised and put back.
    std::vector<std::pair<ViAttr, ViAttrState>> changes;
    for (const auto& change : inst.attributes())
        changes.emplace_back(change.attribute, change.value);
    const std::vector<std::pair<ViAttr, ViAttrState>> expected{{VI_ATTR_TMO_VALUE, 10000},
                                                               {VI_ATTR_TMO_VALUE, 4000}};
    EXPECT_EQ(changes, expected);
}

TEST(BlockRead, NonSerialStopsAtTheBufferSize) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.on("QUERY?\r", traceRecord, 1);
    std::vector<ViByte> storage(1000 + 16, 0xA5);
    ViUInt32 count = 0;
    EXPECT_EQ(dvQV4200_readBlock(vi, fileBlockPlan, "QUERY?\r",
                                 std::span<ViByte>(storage.data(), 1000), &count),
              VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ(storage[1000], 0xA5);
}

// A block too large for the buffer is refused (serial) or cut (other links); either way
// the rest of it comes off the link, so that the next answer is read as itself.
TEST(BlockRead, OversizedBlockLeavesTheLinkClean) {
    const std::string block = "#520000" + dataBytes(20000) + "\r\n";
    const struct {
        Link link;
        ViStatus expected;
    } cases[] = {{Link::Serial, VI_ERROR_INSTR_INTERPRETING_RESPONSE},
                 {Link::Loop, VI_SUCCESS_MAX_CNT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link == Link::Serial ? "serial" : "loop");
        ScriptedInstrument inst(c.link);
        const ViSession vi = inst.open();
        inst.on("QUERY?\r", block, 1);
        inst.on("*ESR?\r", "16\r");
        std::vector<ViByte> buffer(recordBufferSize);
        ViUInt32 count = 0;
        EXPECT_EQ(dvQV4200_readBlock(vi, fileBlockPlan, "QUERY?\r", buffer, &count), c.expected);
        expectSessionAtRest(vi, c.link);
        EXPECT_EQ(dvQV4200_instrStatus(vi), DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
    }
}

TEST(BlockRead, FailedQueryPutsTheAttributesBack) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.failNextWrite(VI_ERROR_IO);
    std::vector<ViByte> buffer(recordBufferSize);
    ViUInt32 count = 0;
    EXPECT_EQ(dvQV4200_readBlock(vi, traceBlockPlan, "QUERY?\r", buffer, &count), VI_ERROR_IO);
    expectSessionAtRest(vi, Link::Loop);
}

TEST(BlockRead, HungUpSerialLinePutsTheAttributesBack) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    inst.hangUp();
    std::vector<ViByte> buffer(recordBufferSize);
    ViUInt32 count = 0;
    EXPECT_LT(dvQV4200_readBlock(vi, transferBlockPlan, "QUERY?\r", buffer, &count), VI_SUCCESS);
    expectSessionAtRest(vi, Link::Serial);
}

TEST(BlockRead, ShortReplyTimesOutAndPutsTheAttributesBack) {
    // The setup plan keeps the 4000 ms timeout: a reply shorter than its 200-byte first
    // chunk ends in a timeout.
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    inst.on("QUERY?\r", "#15HELLO\r\n", 1);
    std::vector<ViByte> buffer(recordBufferSize);
    ViUInt32 count = 0;
    EXPECT_EQ(dvQV4200_readBlock(vi, setupBlockPlan, "QUERY?\r", buffer, &count), VI_ERROR_TMO);
    expectSessionAtRest(vi, Link::Serial);
}

// ---- Catalog check ------------------------------------------------------------------

TEST(CatalogCheck, FindsWholeNamesOnly) {
    const struct {
        const char* catalog;
        const char* name;
        ViBoolean present;
    } cases[] = {
        {"A.TRC,B.TRC\r", "A.TRC", VI_TRUE},
        {"A.TRC,B.TRC\r", "B.TRC", VI_TRUE},
        {"TRACE1.TRC\r", "trace1.trc", VI_TRUE},
        {"1234,5678,\"SETUP.CFG,CFG,512\",\"DATA.TRC,TRC,10046\"\r", "data.trc", VI_TRUE},
        {"1234,5678,\"SETUP.CFG,CFG,512\"\r", "SETUP.CFG", VI_TRUE},
        {"FIRST.BMP LAST.BMP\r", "LAST.BMP", VI_TRUE},
        // Part of a longer name is not the name.
        {"BA.TRC\r", "A.TRC", VI_FALSE},
        {"AA.BMP,C.BMP\r", "A.BMP", VI_FALSE},
        {"A.TRC2\r", "A.TRC", VI_FALSE},
        {"X_A.TRC\r", "A.TRC", VI_FALSE},
        {"A.TRC.BAK\r", "A.TRC", VI_FALSE},
        {"BA.TRC,A.TRC\r", "A.TRC", VI_TRUE},
        {"\r", "A.TRC", VI_FALSE},
        // Quoted entries "NAME,TYPE,SIZE": the name is the entry's name, all of it. A name
        // may hold commas, and what follows a shorter name inside it is no type and size.
        {"25,75,\"A.BIN,BIN,1,BIN,BIN,1,13\"\r", "A.BIN", VI_FALSE},
        {"25,75,\"A.BIN,BIN,1,BIN,BIN,1,13\"\r", "A.BIN,BIN,1", VI_TRUE},
        {"25,75,\"A.BIN,BIN,1,BIN,BIN,1,13\",\"A.BIN,BIN,12\"\r", "A.BIN", VI_TRUE},
        {"25,75,\"A,B.TRC,TRC,10041\"\r", "A", VI_FALSE},
        {"25,75,\"A,B.TRC,TRC,10041\"\r", "a,b.trc", VI_TRUE},
        {"25,75,\"DATA.BIN,BIN,30\"\r", "DATA", VI_FALSE},
        {"25,75,\"DATA.BIN,BIN,30\"\r", "DATA.BIN,BIN", VI_FALSE},
        {"25,75,\"BA.TRC,TRC,10041\"\r", "A.TRC", VI_FALSE},
        {"25,75,\"NOEXT,,0\"\r", "NOEXT", VI_TRUE},
        // An entry cut off by the end of what was read is not looked at.
        {"25,75,\"DATA.BIN,BIN,30\r", "DATA.BIN", VI_FALSE},
        // Numbers of the memory's use are no names.
        {"1234,5678,\"A.BIN,BIN,1\"\r", "1234", VI_FALSE},
    };
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    for (const auto& c : cases) {
        inst.clearWritten();
        inst.on("MMEM:CAT?\r", c.catalog, 1);
        ViBoolean present = 77;
        EXPECT_EQ(dvQV4200_fileInCatalog(vi, c.name, &present), VI_SUCCESS) << c.catalog;
        EXPECT_EQ(present, c.present) << c.name << " in " << c.catalog;
        EXPECT_EQ(inst.written(), "MMEM:CAT?\r");
    }
}

TEST(CatalogCheck, LooksAtTheFirst10300BytesOnly) {
    // The catalog is cut at 10300 bytes: a name that ends before the cut is found, one
    // that straddles it is not.
    const std::string filler(10290, ',');
    const struct {
        std::string catalog;
        ViBoolean present;
    } cases[] = {
        {filler + "NEAR.TRC,BEYOND.TRC", VI_TRUE},
        {filler + "ABCDEFGH.TRC,BEYOND.TRC", VI_FALSE},
    };
    for (const auto& c : cases) {
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        inst.on("MMEM:CAT?\r", c.catalog, 1);
        ViBoolean present = 77;
        EXPECT_GE(dvQV4200_fileInCatalog(vi, c.present ? "NEAR.TRC" : "ABCDEFGH.TRC", &present),
                  VI_SUCCESS);
        EXPECT_EQ(present, c.present);
    }
}

TEST(CatalogCheck, TheRestOfALongCatalogIsDropped) {
    for (const Link link : {Link::Serial, Link::Loop}) {
        ScriptedInstrument inst(link);
        const ViSession vi = inst.open();
        inst.on("MMEM:CAT?\r", std::string(12000, ',') + "LAST.TRC\r", 1);
        inst.on("*ESR?\r", "16\r");
        ViBoolean present = 77;
        EXPECT_EQ(dvQV4200_fileInCatalog(vi, "LAST.TRC", &present), VI_SUCCESS_MAX_CNT);
        EXPECT_EQ(present, VI_FALSE);
        EXPECT_EQ(dvQV4200_instrStatus(vi), DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
    }
}

TEST(CatalogCheck, FailedQueryIsReturned) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.failNextWrite(VI_ERROR_IO);
    ViBoolean present = VI_TRUE;
    EXPECT_EQ(dvQV4200_fileInCatalog(vi, "A.TRC", &present), VI_ERROR_IO);
    EXPECT_EQ(present, VI_FALSE);
}

}  // namespace
