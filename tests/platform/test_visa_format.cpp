// Formatted I/O: viPrintf's conversions as bytes on the wire, viScanf's conversions of
// one reply, and what each does with a reply that does not match.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "scripted_instrument.h"
#include "test_visa_peer.h"

namespace qvtest {
namespace {

struct PrintCase {
    const char* name;
    std::function<ViStatus(ViSession)> print;
    std::string wire;
};

TEST(VisaPrintf, ConversionsGiveTheseBytes) {
    const std::string longText(5000, 'x');
    const PrintCase cases[] = {
        {"text", [](ViSession vi) { return viPrintf(vi, "TRIG:SEQ1:SLOP %s\r", "NEG"); },
         "TRIG:SEQ1:SLOP NEG\r"},
        {"short", [](ViSession vi) { return viPrintf(vi, "TRAC? INT%hd\r", ViInt16{4}); },
         "TRAC? INT4\r"},
        {"short keeps 16 bits", [](ViSession vi) { return viPrintf(vi, "%hd", 40000); }, "-25536"},
        {"long is 32 bits",
         [](ViSession vi) { return viPrintf(vi, "TRIG:ECO %ld\r", ViInt32{-2147483647 - 1}); },
         "TRIG:ECO -2147483648\r"},
        {"int", [](ViSession vi) { return viPrintf(vi, "MEAS:DMM? INT%i\r", 3); },
         "MEAS:DMM? INT3\r"},
        {"d", [](ViSession vi) { return viPrintf(vi, "%d,%d", -1, 16384); }, "-1,16384"},
        {"tiny double", [](ViSession vi) { return viPrintf(vi, "TRIG:LEV %lf\r", 4e-8); },
         "TRIG:LEV 4e-08\r"},
        {"double not rounded", [](ViSession vi) { return viPrintf(vi, "%lf", 0.08); }, "0.08"},
        {"double with many digits", [](ViSession vi) { return viPrintf(vi, "%lf", 1.0 / 3); },
         "0.3333333333333333"},
        {"large double", [](ViSession vi) { return viPrintf(vi, "%lf", 1e20); }, "1e+20"},
        {"whole double", [](ViSession vi) { return viPrintf(vi, "%lf", -2.0); }, "-2"},
        {"float argument", [](ViSession vi) { return viPrintf(vi, "%f", 0.5); }, "0.5"},
        {"precision given", [](ViSession vi) { return viPrintf(vi, "%.3lf", 1.23456); }, "1.235"},
        {"sign and width", [](ViSession vi) { return viPrintf(vi, "[%+lf|%6.1f]", 1.5, 2.25); },
         "[+1.5|   2.2]"},
        {"padding", [](ViSession vi) { return viPrintf(vi, "[%5d|%-4d|%03d]", 42, 7, 5); },
         "[   42|7   |005]"},
        {"star width", [](ViSession vi) { return viPrintf(vi, "[%*d]", 4, 9); }, "[   9]"},
        {"char", [](ViSession vi) { return viPrintf(vi, "%c%c", 'O', 'K'); }, "OK"},
        {"percent", [](ViSession vi) { return viPrintf(vi, "100%%\r"); }, "100%\r"},
        {"exponent", [](ViSession vi) { return viPrintf(vi, "%e", 1234.5); }, "1.234500e+03"},
        {"general", [](ViSession vi) { return viPrintf(vi, "%g|%g", 0.0001, 1e-5); },
         "0.0001|1e-05"},
        {"hex", [](ViSession vi) { return viPrintf(vi, "%x|%X|%04x", 255u, 255u, 10u); },
         "ff|FF|000a"},
        {"unsigned", [](ViSession vi) { return viPrintf(vi, "%u", 4000000000u); }, "4000000000"},
        {"no conversion", [](ViSession vi) { return viPrintf(vi, "TRIG:RUN:STAT?\r"); },
         "TRIG:RUN:STAT?\r"},
        {"long text", [&longText](ViSession vi) { return viPrintf(vi, "%s\r", longText.c_str()); },
         longText + "\r"},
    };
    for (const PrintCase& c : cases) {
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        EXPECT_EQ(c.print(vi), VI_SUCCESS) << c.name;
        EXPECT_EQ(inst.written(), c.wire) << c.name;
    }
}

TEST(VisaPrintf, SendsOneMessageWithEndOnItsLastByte) {
    ChunkPeer peer("printf-end");
    ASSERT_EQ(viPrintf(peer.vi(), "TRIG:LEV %lf\r", 0.25), VI_SUCCESS);
    const std::vector<Chunk> writes = peer.writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].bytes, "TRIG:LEV 0.25\r");
    EXPECT_TRUE(writes[0].end);
}

TEST(VisaPrintf, BadTemplatesSendNothing) {
    ChunkPeer peer("printf-bad");
    EXPECT_EQ(viPrintf(peer.vi(), "A%qB", 1), VI_ERROR_NSUP_FMT);
    EXPECT_EQ(viPrintf(peer.vi(), "A%"), VI_ERROR_INV_FMT);
    EXPECT_TRUE(peer.writes().empty());
}

TEST(VisaPrintf, FailingWriteIsReturned) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.failNextWrite(VI_ERROR_IO);
    EXPECT_EQ(viPrintf(vi, "*ESR?\r"), VI_ERROR_IO);
    EXPECT_EQ(inst.written(), "");
}

// ---- viScanf ------------------------------------------------------------------------

struct ScanCase {
    const char* name;
    std::string reply;
    // Scans the reply, and shows the targets as text.
    std::function<std::string(ViSession, ViStatus&)> scan;
    std::string targets;
};

template <typename... T>
std::string show(const T&... values) {
    std::string out;
    ((out += (out.empty() ? "" : "|") +
             [](const auto& v) {
                 if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
                     return v;
                 } else if constexpr (std::is_floating_point_v<std::decay_t<decltype(v)>>) {
                     char text[64];
                     std::snprintf(text, sizeof text, "%.17g", static_cast<double>(v));
                     return std::string(text);
                 } else {
                     return std::to_string(v);
                 }
             }(values)),
     ...);
    return out;
}

TEST(VisaScanf, ConversionsOfOneReply) {
    const ScanCase cases[] = {
        {"short", "12\r",
         [](ViSession vi, ViStatus& st) {
             ViInt16 v = -1;
             st = viScanf(vi, "%hd", &v);
             return show(v);
         },
         "12"},
        {"short without a number keeps its value", "OFF\r",
         [](ViSession vi, ViStatus& st) {
             ViInt16 v = 1;
             st = viScanf(vi, "%hd", &v);
             return show(v);
         },
         "1"},
        {"empty reply keeps the value", "\r",
         [](ViSession vi, ViStatus& st) {
             ViInt16 v = 1;
             st = viScanf(vi, "%hd", &v);
             return show(v);
         },
         "1"},
        {"int with sign and zeros", "+0032\r",
         [](ViSession vi, ViStatus& st) {
             int v = 0;
             st = viScanf(vi, "%i", &v);
             return show(v);
         },
         "32"},
        {"long is 32 bits", "-2147483648\r",
         [](ViSession vi, ViStatus& st) {
             ViInt32 v = 0;
             ViInt32 guard = 77;
             st = viScanf(vi, "%ld", &v);
             return show(v, guard);
         },
         "-2147483648|77"},
        {"integer from a real, rounded", "2.6E+0\r",
         [](ViSession vi, ViStatus& st) {
             int v = 0;
             st = viScanf(vi, "%d", &v);
             return show(v);
         },
         "3"},
        {"hexadecimal numeric", "#H1F\r",
         [](ViSession vi, ViStatus& st) {
             int v = 0;
             st = viScanf(vi, "%d", &v);
             return show(v);
         },
         "31"},
        {"short saturates", "99999\r",
         [](ViSession vi, ViStatus& st) {
             ViInt16 v = 0;
             st = viScanf(vi, "%hd", &v);
             return show(v);
         },
         "32767"},
        {"double exact", "4.0E-08\r",
         [](ViSession vi, ViStatus& st) {
             double v = 0;
             st = viScanf(vi, "%lf", &v);
             return show(v);
         },
         show(4e-8)},
        {"double then unit prefix", "12.5mV\r",
         [](ViSession vi, ViStatus& st) {
             double v = 0;
             char c = 0;
             st = viScanf(vi, "%lf%c", &v, &c);
             return show(v, std::string(1, c));
         },
         "12.5|m"},
        {"double then carriage return", "230.1\r",
         [](ViSession vi, ViStatus& st) {
             double v = 0;
             char c = 0;
             st = viScanf(vi, "%lf%c", &v, &c);
             return show(v, std::string(1, c));
         },
         "230.09999999999999|\r"},
        {"exponent letter without digits is not the number's", "1.5e\r",
         [](ViSession vi, ViStatus& st) {
             double v = 0;
             char c = 0;
             st = viScanf(vi, "%lf%c", &v, &c);
             return show(v, std::string(1, c));
         },
         "1.5|e"},
        {"float target", "0.25\r",
         [](ViSession vi, ViStatus& st) {
             float v = 0;
             float after = 9;
             st = viScanf(vi, "%f", &v);
             return show(v, after);
         },
         "0.25|9"},
        {"two numbers", "3,4\r",
         [](ViSession vi, ViStatus& st) {
             ViInt16 a = 0;
             ViInt16 b = 0;
             st = viScanf(vi, "%hd,%hd", &a, &b);
             return show(a, b);
         },
         "3|4"},
        {"literal mismatch leaves the rest", "3;4\r",
         [](ViSession vi, ViStatus& st) {
             ViInt16 a = 0;
             ViInt16 b = -9;
             st = viScanf(vi, "%hd,%hd", &a, &b);
             return show(a, b);
         },
         "3|-9"},
        {"failed conversion leaves the following", "x 5\r",
         [](ViSession vi, ViStatus& st) {
             double a = -1;
             ViInt16 b = -9;
             st = viScanf(vi, "%lf %hd", &a, &b);
             return show(a, b);
         },
         "-1|-9"},
        {"word", "  hello world\r",
         [](ViSession vi, ViStatus& st) {
             char word[32];
             std::strcpy(word, "untouched");
             st = viScanf(vi, "%s", word);
             return show(std::string(word));
         },
         "hello"},
        {"rest of the reply", "abc def\r",
         [](ViSession vi, ViStatus& st) {
             char rest[32] = {};
             st = viScanf(vi, "%t", rest);
             return show(std::string(rest));
         },
         "abc def\r"},
        {"char takes a blank", " 5\r",
         [](ViSession vi, ViStatus& st) {
             char c = 0;
             st = viScanf(vi, "%c", &c);
             return show(static_cast<int>(c));
         },
         "32"},
        {"suppressed conversion", "1,2\r",
         [](ViSession vi, ViStatus& st) {
             int v = 0;
             st = viScanf(vi, "%*d,%d", &v);
             return show(v);
         },
         "2"},
    };
    for (const ScanCase& c : cases) {
        ChunkPeer peer(std::string("scanf-") + std::to_string(&c - cases));
        peer.add({{c.reply, true}});
        ViStatus status = VI_ERROR_SYSTEM_ERROR;
        EXPECT_EQ(c.scan(peer.vi(), status), c.targets) << c.name;
        EXPECT_EQ(status, VI_SUCCESS) << c.name;
    }
}

// The "#" modifier: the target's size from the argument before it, set to the count
// stored.
TEST(VisaScanf, SizedConversionsStoreNoMoreThanTheTargetHoldsAndTellTheCount) {
    const ScanCase cases[] = {
        {"a word that fits", "  Hello World\r",
         [](ViSession vi, ViStatus& st) {
             char text[16] = "unchanged";
             ViInt32 size = sizeof text;
             st = viScanf(vi, "%#s", &size, text);
             return show(std::string(text), size);
         },
         "Hello|5"},
        {"a word cut to the size, zero included", "Hello\r",
         [](ViSession vi, ViStatus& st) {
             char text[8] = "xxxxxxx";
             ViInt32 size = 4;
             st = viScanf(vi, "%#s", &size, text);
             return show(std::string(text), size, std::string(text + 4));
         },
         "Hel|3|xxx"},
        {"room for the zero alone", "Hello\r",
         [](ViSession vi, ViStatus& st) {
             char text[4] = "abc";
             ViInt32 size = 1;
             st = viScanf(vi, "%#s", &size, text);
             return show(size, std::string(text));
         },
         "0|"},
        {"the rest of a reply, cut", "abcdefgh\r",
         [](ViSession vi, ViStatus& st) {
             char text[16] = {};
             ViInt32 size = 5;
             st = viScanf(vi, "%#t", &size, text);
             return show(std::string(text), size);
         },
         "abcd|4"},
        {"a block of bytes", "#15ABCDE\n",
         [](ViSession vi, ViStatus& st) {
             unsigned char bytes[10] = {};
             ViInt32 count = sizeof bytes;
             st = viScanf(vi, "%#b", &count, bytes);
             return show(std::string(reinterpret_cast<char*>(bytes), 5), count);
         },
         "ABCDE|5"},
        {"a block longer than the array", "#15ABCDE\n",
         [](ViSession vi, ViStatus& st) {
             unsigned char bytes[5] = {'-', '-', '-', '-', '-'};
             ViInt32 count = 3;
             st = viScanf(vi, "%#b", &count, bytes);
             return show(std::string(reinterpret_cast<char*>(bytes), 5), count);
         },
         "ABC--|3"},
        {"16-bit words, most significant byte first", std::string("#14\x01\x02\xA0\x04\n"),
         [](ViSession vi, ViStatus& st) {
             ViUInt16 words[4] = {};
             ViInt32 count = 4;
             st = viScanf(vi, "%#hb", &count, words);
             return show(words[0], words[1], count);
         },
         "258|40964|2"},
        {"32-bit words", std::string("#18\x00\x00\x01\x00\x12\x34\x56\x78\n", 12),
         [](ViSession vi, ViStatus& st) {
             ViUInt32 words[2] = {};
             ViInt32 count = 2;
             st = viScanf(vi, "%#lb", &count, words);
             return show(words[0], words[1], count);
         },
         "256|305419896|2"},
    };
    for (const ScanCase& c : cases) {
        ChunkPeer peer(std::string("scanf-sized-") + std::to_string(&c - cases));
        peer.add({{c.reply, true}});
        ViStatus status = VI_ERROR_SYSTEM_ERROR;
        EXPECT_EQ(c.scan(peer.vi(), status), c.targets) << c.name;
        EXPECT_EQ(status, VI_SUCCESS) << c.name;
    }
    // "#" on a number, and a block without its size, are not conversions qvisa has.
    ChunkPeer peer("scanf-sized-unsupported");
    peer.add({{"12\r", true}, {"#13abc\r", true}});
    ViInt32 size = 4;
    int number = 0;
    EXPECT_EQ(viScanf(peer.vi(), "%#d", &size, &number), VI_ERROR_NSUP_FMT);
    unsigned char bytes[8];
    EXPECT_EQ(viScanf(peer.vi(), "%b", bytes), VI_ERROR_NSUP_FMT);
}

TEST(VisaScanf, ReadErrorIsReturnedAndTargetsKeepTheirValues) {
    ChunkPeer peer("scanf-timeout");
    peer.add({{"12", false}});  // no END, then nothing more: a timeout
    ViInt16 v = 5;
    EXPECT_EQ(viScanf(peer.vi(), "%hd", &v), VI_ERROR_TMO);
    EXPECT_EQ(v, 5);
}

TEST(VisaScanf, ReadsOneSerialReplyToItsCarriageReturn) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    inst.send("1\r2\r");
    ViInt16 first = 0;
    ViInt16 second = 0;
    EXPECT_EQ(viScanf(vi, "%hd", &first), VI_SUCCESS);
    EXPECT_EQ(viScanf(vi, "%hd", &second), VI_SUCCESS);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(VisaScanf, FlushOnAccessDropsWhatTheTemplateLeft) {
    ChunkPeer peer("scanf-flush");
    ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS), VI_SUCCESS);
    peer.add({{"1,2\r", true}, {"3\r", true}});
    ViInt16 a = 0;
    ViInt16 b = 0;
    EXPECT_EQ(viScanf(peer.vi(), "%hd", &a), VI_SUCCESS);
    EXPECT_EQ(viScanf(peer.vi(), "%hd", &b), VI_SUCCESS);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 3);
}

TEST(VisaScanf, WithoutFlushTheNextScanContinuesTheReply) {
    ChunkPeer peer("scanf-keep");
    ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_DISABLE), VI_SUCCESS);
    peer.add({{"1,2\r", true}, {"3\r", true}});
    ViInt16 a = 0;
    char rest[16] = {};
    ViInt16 c = 0;
    EXPECT_EQ(viScanf(peer.vi(), "%hd", &a), VI_SUCCESS);
    EXPECT_EQ(viScanf(peer.vi(), "%t", rest), VI_SUCCESS);
    EXPECT_EQ(viScanf(peer.vi(), "%hd", &c), VI_SUCCESS);
    EXPECT_EQ(show(a, std::string(rest), c), "1|,2\r|3");
}

TEST(VisaScanf, LeftoverOfAScanIsNotSeenByViRead) {
    ChunkPeer peer("scanf-apart");
    ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_DISABLE), VI_SUCCESS);
    peer.add({{"1,2\r", true}, {"3\r", true}});
    ViInt16 a = 0;
    EXPECT_EQ(viScanf(peer.vi(), "%hd", &a), VI_SUCCESS);
    EXPECT_EQ(readUpTo(peer.vi(), 10).bytes, "3\r");
    char rest[16] = {};
    EXPECT_EQ(viScanf(peer.vi(), "%t", rest), VI_SUCCESS);
    EXPECT_STREQ(rest, ",2\r");
    ASSERT_EQ(viFlush(peer.vi(), VI_READ_BUF_DISCARD), VI_SUCCESS);
    EXPECT_EQ(viScanf(peer.vi(), "%t", rest), VI_ERROR_TMO);
}

TEST(VisaScanf, LongReplyIsCutAtItsLimitAndTheRestDropped) {
    ChunkPeer peer("scanf-long");
    ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS), VI_SUCCESS);
    peer.add({{std::string(5000, '8') + "\r", true}, {"7\r", true}});
    char word[8192] = {};
    EXPECT_EQ(viScanf(peer.vi(), "%s", word), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::strlen(word), 4096u);
    ViInt16 next = 0;
    EXPECT_EQ(viScanf(peer.vi(), "%hd", &next), VI_SUCCESS);
    EXPECT_EQ(next, 7);
}

TEST(VisaScanf, StatusOfTheReadIsReturned) {
    ChunkPeer peer("scanf-status");
    ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    peer.add({{"5\n", false}});
    ViInt16 v = 0;
    EXPECT_EQ(viScanf(peer.vi(), "%hd", &v), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(v, 5);
}

TEST(VisaQueryf, WritesThenReadsWithOneArgumentList) {
    ScriptedInstrument inst(Link::Loop);
    inst.on("DISP:CURS:TIME2:POS?\r", "1.25E-3\r");
    const ViSession vi = inst.open();
    double position = 0;
    EXPECT_EQ(viQueryf(vi, "DISP:CURS:TIME%hd:POS?\r", "%lf", ViInt16{2}, &position), VI_SUCCESS);
    EXPECT_EQ(inst.written(), "DISP:CURS:TIME2:POS?\r");
    EXPECT_EQ(position, 1.25e-3);
}

}  // namespace
}  // namespace qvtest
