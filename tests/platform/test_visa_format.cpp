// Formatted I/O: viPrintf's conversions as bytes on the wire, viScanf's conversions of
// one reply, and what each does with a reply that does not match.
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "scripted_instrument.h"
#include "test_visa_peer.h"

namespace qvtest {
namespace {

// Checks formatted I/O in both directions, mostly through tables whose rows hold a callable and
// the text expected from it. A print row runs against a fresh loop instrument, and the
// instrument's record is compared with the expected bytes. A scan row gets a ChunkPeer loaded with
// one reply, and its callable returns the scanned targets as text. The single tests after each
// table cover what one call cannot show: message boundaries, errors, and what a scan leaves behind
// for the next scan or read. That last part depends on the read buffer's mode, which those tests
// set before scanning.
struct PrintCase {
    const char* name;
    // A callable and not a format with values, because viPrintf is variadic and each argument must
    // have its exact type at the call.
    std::function<ViStatus(ViSession)> print;
    // Compared with the whole record, so surplus bytes fail as well as missing ones.
    std::string wire;
};

// viPrintf with this template and these arguments.
template <typename... Args>
std::function<ViStatus(ViSession)> printing(const char* format, Args... args) {
    return [=](ViSession vi) {
        return std::apply([&](auto... a) { return viPrintf(vi, format, a...); },
                          std::tuple(args...));
    };
}

TEST(VisaPrintf, ConversionsGiveTheseBytes) {
    const std::string longText(5000, 'x');
    const PrintCase cases[] = {
        {"text", printing("TRIG:SEQ1:SLOP %s\r", "NEG"), "TRIG:SEQ1:SLOP NEG\r"},
        {"short", printing("TRAC? INT%hd\r", ViInt16{4}), "TRAC? INT4\r"},
        {"short keeps 16 bits", printing("%hd", 40000), "-25536"},
        {"long is 32 bits", printing("TRIG:ECO %ld\r", ViInt32{-2147483647 - 1}),
         "TRIG:ECO -2147483648\r"},
        {"int", printing("MEAS:DMM? INT%i\r", 3), "MEAS:DMM? INT3\r"},
        {"d", printing("%d,%d", -1, 16384), "-1,16384"},
        {"tiny double", printing("TRIG:LEV %lf\r", 4e-8), "TRIG:LEV 4e-08\r"},
        {"double not rounded", printing("%lf", 0.08), "0.08"},
        {"double with many digits", printing("%lf", 1.0 / 3), "0.3333333333333333"},
        {"large double", printing("%lf", 1e20), "1e+20"},
        {"whole double", printing("%lf", -2.0), "-2"},
        {"float argument", printing("%f", 0.5), "0.5"},
        {"precision given", printing("%.3lf", 1.23456), "1.235"},
        {"sign and width", printing("[%+lf|%6.1f]", 1.5, 2.25), "[+1.5|   2.2]"},
        {"padding", printing("[%5d|%-4d|%03d]", 42, 7, 5), "[   42|7   |005]"},
        {"star width", printing("[%*d]", 4, 9), "[   9]"},
        {"char", printing("%c%c", 'O', 'K'), "OK"},
        {"percent", printing("100%%\r"), "100%\r"},
        {"exponent", printing("%e", 1234.5), "1.234500e+03"},
        {"general", printing("%g|%g", 0.0001, 1e-5), "0.0001|1e-05"},
        {"hex", printing("%x|%X|%04x", 255u, 255u, 10u), "ff|FF|000a"},
        {"unsigned", printing("%u", 4000000000u), "4000000000"},
        {"no conversion", printing("TRIG:RUN:STAT?\r"), "TRIG:RUN:STAT?\r"},
        {"long text", printing("%s\r", longText.c_str()), longText + "\r"},
    };
    for (const PrintCase& c : cases) {
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        EXPECT_EQ(c.print(vi), VI_SUCCESS) << c.name;
        EXPECT_EQ(inst.written(), c.wire) << c.name;
    }
}

// A ChunkPeer is used because it keeps the bounds of each write and its END mark, which the joined
// text of the scripted instrument does not show.
TEST(VisaPrintf, SendsOneMessageWithEndOnItsLastByte) {
    ChunkPeer peer("printf-end");
    ASSERT_EQ(viPrintf(peer.vi(), "TRIG:LEV %lf\r", 0.25), VI_SUCCESS);
    const std::vector<Chunk> writes = peer.writes();
    // Must be fatal, since the next lines index the first element.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].bytes, "TRIG:LEV 0.25\r");
    EXPECT_TRUE(writes[0].end);
}

// A good "A" stands before each bad conversion, so an empty record shows that the whole template
// is worked out before the first byte is sent.
TEST(VisaPrintf, BadTemplatesSendNothing) {
    ChunkPeer peer("printf-bad");
    EXPECT_EQ(viPrintf(peer.vi(), "A%qB", 1), VI_ERROR_NSUP_FMT);
    // A conversion that breaks off is an invalid format, while a complete one with an unknown
    // letter is merely not supported.
    EXPECT_EQ(viPrintf(peer.vi(), "A%"), VI_ERROR_INV_FMT);
    EXPECT_TRUE(peer.writes().empty());
}

TEST(VisaPrintf, FailingWriteIsReturned) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.failNextWrite(VI_ERROR_IO);
    EXPECT_EQ(viPrintf(vi, "*ESR?\r"), VI_ERROR_IO);
    // The refused bytes do not count as written.
    EXPECT_EQ(inst.written(), "");
}

// ---- viScanf ------------------------------------------------------------------------

struct ScanCase {
    const char* name;
    // Delivered as one message with END on its last byte; the carriage return is ordinary data
    // that the template may read.
    std::string reply;
    // Scans the reply, and shows the targets as text.
    std::function<std::string(ViSession, ViStatus&)> scan;
    // The targets after the scan, joined by "|" in the order in which the callable passes them to
    // show().
    std::string targets;
};

// Joins the values with "|", going from left to right through a fold over the comma operator. A
// separator is added only once there is text before it, so show(3, 4) gives "3|4".
template <typename... T>
std::string show(const T&... values) {
    std::string out;
    ((out += (out.empty() ? "" : "|") +
             [](const auto& v) {
                 if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
                     return v;
                 } else if constexpr (std::is_floating_point_v<std::decay_t<decltype(v)>>) {
                     // 17 significant digits tell any two doubles apart, so equal text means equal
                     // values. This is why 230.1 appears as 230.09999999999999 in the table. A
                     // float is widened first.
                     char text[64];
                     std::snprintf(text, sizeof text, "%.17g", static_cast<double>(v));
                     return std::string(text);
                 } else {
                     // A char would come out as its code here, so the rows that want the letter
                     // wrap it in a std::string.
                     return std::to_string(v);
                 }
             }(values)),
     ...);
    return out;
}

using Scan = std::function<std::string(ViSession, ViStatus&)>;

// viScanf into one target that holds `initial` before.
template <typename T>
Scan scanOne(const char* format, T initial = T{}) {
    return [=](ViSession vi, ViStatus& st) {
        T v = initial;
        st = viScanf(vi, format, &v);
        return show(v);
    };
}

// viScanf into one target, beside another that the template does not name, shown after
// it unchanged.
template <typename T, typename U>
Scan scanOneBeside(const char* format, U neighbour) {
    return [=](ViSession vi, ViStatus& st) {
        T v{};
        U beside = neighbour;
        st = viScanf(vi, format, &v);
        return show(v, beside);
    };
}

// viScanf into two targets, holding `a0` and `b0` before.
template <typename A, typename B>
Scan scanTwo(const char* format, A a0, B b0) {
    return [=](ViSession vi, ViStatus& st) {
        A a = a0;
        B b = b0;
        st = viScanf(vi, format, &a, &b);
        return show(a, b);
    };
}

// viScanf into a double and the character after it.
Scan scanNumberAndChar(const char* format) {
    return [=](ViSession vi, ViStatus& st) {
        double v = 0;
        char c = 0;
        st = viScanf(vi, format, &v, &c);
        return show(v, std::string(1, c));
    };
}

// viScanf into a text of 32 characters that holds "untouched" before.
Scan scanText(const char* format) {
    return [=](ViSession vi, ViStatus& st) {
        char text[32] = "untouched";
        st = viScanf(vi, format, text);
        return show(std::string(text));
    };
}

// viScanf with "#" into a text of 16 characters holding `initial` (zeros after it), its
// size given as `size`: the text, the count stored, and what follows the text's zero
// (nothing written past the size).
Scan scanSizedText(const char* format, const char* initial, ViInt32 size) {
    return [=](ViSession vi, ViStatus& st) {
        std::array<char, 16> text{};
        std::strncpy(text.data(), initial, text.size() - 1);
        ViInt32 count = size;
        st = viScanf(vi, format, &count, text.data());
        const std::size_t zero = std::strlen(text.data());
        return show(std::string(text.data()), count, std::string(text.data() + zero + 1));
    };
}

// viScanf with "#b" into 10 bytes holding "-", room for `room` of them given: the first
// five, and the count.
Scan scanBytes(ViInt32 room) {
    return [=](ViSession vi, ViStatus& st) {
        unsigned char bytes[10];
        std::memset(bytes, '-', sizeof bytes);
        ViInt32 count = room;
        st = viScanf(vi, "%#b", &count, bytes);
        return show(std::string(reinterpret_cast<char*>(bytes), 5), count);
    };
}

// viScanf with "#hb" or "#lb" into N words of type T: the first two, and the count.
template <typename T, std::size_t N>
Scan scanWords(const char* format) {
    return [=](ViSession vi, ViStatus& st) {
        T words[N] = {};
        ViInt32 count = N;
        st = viScanf(vi, format, &count, words);
        return show(words[0], words[1], count);
    };
}

void expectScans(std::span<const ScanCase> cases, const std::string& peerName) {
    for (const ScanCase& c : cases) {
        ChunkPeer peer(peerName + std::to_string(&c - cases.data()));
        peer.add({{c.reply, true}});
        ViStatus status = VI_ERROR_SYSTEM_ERROR;
        EXPECT_EQ(c.scan(peer.vi(), status), c.targets) << c.name;
        EXPECT_EQ(status, VI_SUCCESS) << c.name;
    }
}

TEST(VisaScanf, ConversionsOfOneReply) {
    const ScanCase cases[] = {
        {"short", "12\r", scanOne<ViInt16>("%hd", -1), "12"},
        {"short without a number keeps its value", "OFF\r", scanOne<ViInt16>("%hd", 1), "1"},
        {"empty reply keeps the value", "\r", scanOne<ViInt16>("%hd", 1), "1"},
        {"int with sign and zeros", "+0032\r", scanOne<int>("%i"), "32"},
        {"long is 32 bits", "-2147483648\r", scanOneBeside<ViInt32>("%ld", ViInt32{77}),
         "-2147483648|77"},
        {"integer from a real, rounded", "2.6E+0\r", scanOne<int>("%d"), "3"},
        {"hexadecimal numeric", "#H1F\r", scanOne<int>("%d"), "31"},
        {"short saturates", "99999\r", scanOne<ViInt16>("%hd"), "32767"},
        {"double exact", "4.0E-08\r", scanOne<double>("%lf"), show(4e-8)},
        {"double then unit prefix", "12.5mV\r", scanNumberAndChar("%lf%c"), "12.5|m"},
        {"double then carriage return", "230.1\r", scanNumberAndChar("%lf%c"),
         "230.09999999999999|\r"},
        {"exponent letter without digits is not the number's", "1.5e\r",
         scanNumberAndChar("%lf%c"), "1.5|e"},
        {"float target", "0.25\r", scanOneBeside<float>("%f", 9.0F), "0.25|9"},
        {"two numbers", "3,4\r", scanTwo<ViInt16, ViInt16>("%hd,%hd", 0, 0), "3|4"},
        {"literal mismatch leaves the rest", "3;4\r",
         scanTwo<ViInt16, ViInt16>("%hd,%hd", 0, -9), "3|-9"},
        {"failed conversion leaves the following", "x 5\r",
         scanTwo<double, ViInt16>("%lf %hd", -1, -9), "-1|-9"},
        {"word", "  hello world\r", scanText("%s"), "hello"},
        {"rest of the reply", "abc def\r", scanText("%t"), "abc def\r"},
        {"char takes a blank", " 5\r", scanOne<char>("%c"), "32"},
        {"suppressed conversion", "1,2\r", scanOne<int>("%*d,%d"), "2"},
    };
    expectScans(cases, "scanf-");
}

// The "#" modifier: the target's size from the argument before it, set to the count
// stored.
TEST(VisaScanf, SizedConversionsStoreNoMoreThanTheTargetHoldsAndTellTheCount) {
    const ScanCase cases[] = {
        {"a word that fits", "  Hello World\r", scanSizedText("%#s", "unchanged", 16),
         "Hello|5|ged"},
        {"a word cut to the size, zero included", "Hello\r", scanSizedText("%#s", "xxxxxxx", 4),
         "Hel|3|xxx"},
        {"room for the zero alone", "Hello\r", scanSizedText("%#s", "abc", 1),
         show(std::string(), 0, std::string("bc"))},
        {"the rest of a reply, cut", "abcdefgh\r", scanSizedText("%#t", "", 5), "abcd|4|"},
        {"a block of bytes", "#15ABCDE\n", scanBytes(10), "ABCDE|5"},
        {"a block longer than the array", "#15ABCDE\n", scanBytes(3), "ABC--|3"},
        {"16-bit words, most significant byte first", std::string("#14\x01\x02\xA0\x04\n"),
         scanWords<ViUInt16, 4>("%#hb"), "258|40964|2"},
        {"32-bit words", std::string("#18\x00\x00\x01\x00\x12\x34\x56\x78\n", 12),
         scanWords<ViUInt32, 2>("%#lb"), "256|305419896|2"},
    };
    expectScans(cases, "scanf-sized-");
    // "#" on a number, and a block without its size, are not conversions qvisa has.
    ChunkPeer peer("scanf-sized-unsupported");
    peer.add({{"12\r", true}, {"#13abc\r", true}});
    ViInt32 size = 4;
    int number = 0;
    EXPECT_EQ(viScanf(peer.vi(), "%#d", &size, &number), VI_ERROR_NSUP_FMT);
    unsigned char bytes[8];
    EXPECT_EQ(viScanf(peer.vi(), "%b", bytes), VI_ERROR_NSUP_FMT);
}

// Conversion starts only once the read has ended well: the "12" has arrived, but v stays 5.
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
    // Both replies are sent at once, so the first scan must stop at its carriage return and leave
    // "2\r" for the second.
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
    // The first scan leaves ",2\r" behind. It is dropped before the next one, which therefore
    // reads the new reply and gets 3 and not 2.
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
    // The second scan gets the rest of the first reply without reading from the peer; only when
    // that is used up does the third scan fetch "3\r".
    EXPECT_EQ(show(a, std::string(rest), c), "1|,2\r|3");
}

TEST(VisaScanf, LeftoverOfAScanIsNotSeenByViRead) {
    ChunkPeer peer("scanf-apart");
    ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_DISABLE), VI_SUCCESS);
    peer.add({{"1,2\r", true}, {"3\r", true}});
    ViInt16 a = 0;
    EXPECT_EQ(viScanf(peer.vi(), "%hd", &a), VI_SUCCESS);
    // Formatted reads keep their leftover in a buffer of their own, so this plain read goes past
    // it to the next message, and the scan below still finds ",2\r".
    EXPECT_EQ(readUpTo(peer.vi(), 10).bytes, "3\r");
    char rest[16] = {};
    EXPECT_EQ(viScanf(peer.vi(), "%t", rest), VI_SUCCESS);
    EXPECT_STREQ(rest, ",2\r");
    ASSERT_EQ(viFlush(peer.vi(), VI_READ_BUF_DISCARD), VI_SUCCESS);
    // Both replies are used up and nothing is buffered, so the scan has to wait for the peer and
    // times out.
    EXPECT_EQ(viScanf(peer.vi(), "%t", rest), VI_ERROR_TMO);
}

TEST(VisaScanf, LongReplyIsCutAtItsLimitAndTheRestDropped) {
    ChunkPeer peer("scanf-long");
    ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS), VI_SUCCESS);
    peer.add({{std::string(5000, '8') + "\r", true}, {"7\r", true}});
    // Larger than the reply, so the cut at 4096 characters comes from viScanf and not from the
    // size of the target.
    char word[8192] = {};
    EXPECT_EQ(viScanf(peer.vi(), "%s", word), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::strlen(word), 4096u);
    ViInt16 next = 0;
    EXPECT_EQ(viScanf(peer.vi(), "%hd", &next), VI_SUCCESS);
    // The 905 bytes beyond the limit are gone. Had they stayed, this scan would have met more
    // eights and stopped at 32767.
    EXPECT_EQ(next, 7);
}

TEST(VisaScanf, StatusOfTheReadIsReturned) {
    ChunkPeer peer("scanf-status");
    ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    // Without END, only the termination character can finish this read; "\n" is the one VISA sets
    // by default.
    peer.add({{"5\n", false}});
    ViInt16 v = 0;
    // The read's completion code takes the place of plain VI_SUCCESS and the conversion is still
    // done, so callers should test for a negative status and not for equality with VI_SUCCESS.
    EXPECT_EQ(viScanf(peer.vi(), "%hd", &v), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(v, 5);
}

TEST(VisaQueryf, WritesThenReadsWithOneArgumentList) {
    ScriptedInstrument inst(Link::Loop);
    inst.on("DISP:CURS:TIME2:POS?\r", "1.25E-3\r");
    const ViSession vi = inst.open();
    double position = 0;
    // Both templates draw on one argument list in order: the write template uses up the 2, and the
    // read template goes on with the pointer. A wrong count in the first would shift the targets
    // of the second.
    EXPECT_EQ(viQueryf(vi, "DISP:CURS:TIME%hd:POS?\r", "%lf", ViInt16{2}, &position), VI_SUCCESS);
    EXPECT_EQ(inst.written(), "DISP:CURS:TIME2:POS?\r");
    EXPECT_EQ(position, 1.25e-3);
}

}  // namespace
}  // namespace qvtest
