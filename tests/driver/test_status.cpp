// Status messages and the parameter checks that guard every operation.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dvQV4200_internal.h"

namespace {

// Supplies the session that the message calls need, with no instrument opened. If opening fails,
// the ASSERT in SetUp keeps the test body from running, but TearDown still runs.
class ResourceManager : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS); }
    void TearDown() override { viClose(rm); }
    ViSession rm = VI_NULL;
};

// ViStatus is a signed 32-bit type and the error codes have their top bit set, so the table casts
// each literal; without the cast the braces would reject it as a narrowing conversion.
struct MessageCase {
    ViStatus code;
    const char* message;
};

// Every code of the driver's table, with its text as the application shows it.
constexpr MessageCase driverMessages[] = {
    {static_cast<ViStatus>(0xBFFC0001), "ERROR: Parameter 1 out of range"},
    {static_cast<ViStatus>(0xBFFC0002), "ERROR: Parameter 2 out of range"},
    {static_cast<ViStatus>(0xBFFC0003), "ERROR: Parameter 3 out of range"},
    {static_cast<ViStatus>(0xBFFC0004), "ERROR: Parameter 4 out of range"},
    {static_cast<ViStatus>(0xBFFC0005), "ERROR: Parameter 5 out of range"},
    {static_cast<ViStatus>(0xBFFC0006), "ERROR: Parameter 6 out of range"},
    {static_cast<ViStatus>(0xBFFC0007), "ERROR: Parameter 7 out of range"},
    {static_cast<ViStatus>(0xBFFC0008), "ERROR: Parameter 8 out of range"},
    {static_cast<ViStatus>(0xBFFC0809), "ERROR: Parameter 9 out of range"},
    {static_cast<ViStatus>(0xBFFC0011), "ERROR: Identification query failed"},
    {static_cast<ViStatus>(0xBFFC0800), "ERROR: Opening the specified file"},
    {static_cast<ViStatus>(0xBFFC0801), "ERROR: Writing to the specified file"},
    {static_cast<ViStatus>(0xBFFC0803), "ERROR: Interpreting the instrument's response"},
    {static_cast<ViStatus>(0xBFFC0900), "ERROR: Instrument specific error"},
    {static_cast<ViStatus>(0xBFFC0903), "ERROR: Parameter 3 is INCONSISTENT"},
    {static_cast<ViStatus>(0xBFFC0905), "ERROR: Parameter 5 is INCONSISTENT"},
    {static_cast<ViStatus>(0xBFFC0906), "ERROR: Parameter 6 is INCONSISTENT"},
    {static_cast<ViStatus>(0xBFFC0907), "ERROR: Parameter 7 is INCONSISTENT"},
    {static_cast<ViStatus>(0xBFFC090B), "ERROR: Performing a self-test"},
    {static_cast<ViStatus>(0xBFFC090C), "ERROR: Channel is not active"},
    {static_cast<ViStatus>(0xBFFC090F), "ERROR: No channel is enabled"},
    {static_cast<ViStatus>(0xBFFC090D), "ERROR: File not available on support"},
    {static_cast<ViStatus>(0xBFFC090E), "ERROR: Filename already used"},
    {static_cast<ViStatus>(0xBFFC0910), "ERROR: File content is invalid"},
};
// The header test below picks rows by position. The count makes a row added or removed stop the
// build, as a reminder to check those positions.
static_assert(std::size(driverMessages) == 24);

TEST_F(ResourceManager, EveryDriverCodeHasItsMessage) {
    for (const MessageCase& c : driverMessages) {
        char message[256];
        // Filling the buffer with 'x' proves that the call writes the closing zero itself. In a
        // zeroed buffer a missing terminator would go unnoticed.
        std::memset(message, 'x', sizeof message);
        EXPECT_EQ(dvQV4200_errorMessage(rm, c.code, message), VI_SUCCESS) << std::hex << c.code;
        EXPECT_STREQ(message, c.message) << std::hex << c.code;
    }
}

// The table holds bare numbers, so a constant changed in the header shows up here. The rows are
// not in numerical order: 0xBFFC090F stands at index 20, before 0xBFFC090D at 21. Parameter 9 does
// not continue the run of the first eight either; its code ends in 0809, not 0009.
TEST_F(ResourceManager, HeaderNamesMatchTheTableCodes) {
    EXPECT_EQ(VI_ERROR_PARAMETER1, driverMessages[0].code);
    EXPECT_EQ(VI_ERROR_PARAMETER8, driverMessages[7].code);
    EXPECT_EQ(VI_ERROR_INSTR_PARAMETER9, driverMessages[8].code);
    EXPECT_EQ(VI_ERROR_FAIL_ID, driverMessages[9].code);
    EXPECT_EQ(VI_ERROR_INSTR_INTERPRETING_RESPONSE, driverMessages[12].code);
    EXPECT_EQ(DVQV4200_ERROR_INSTRUMENT_SPECIFIC, driverMessages[13].code);
    EXPECT_EQ(DVQV4200_ERROR_NO_CHANNEL_ENABLED, driverMessages[20].code);
    EXPECT_EQ(DVQV4200_ERROR_FILE_NOT_AVAILABLE, driverMessages[21].code);
    EXPECT_EQ(DVQV4200_ERROR_FILE_CONTENT_INVALID, driverMessages[23].code);
}

TEST_F(ResourceManager, VisaCodesKeepVisaText) {
    // The expected text is fetched from the VISA library at run time, because its wording may
    // differ from one implementation to another.
    char expected[256] = {};
    // These two conditions keep the comparison meaningful: if the library did not know the code or
    // gave an empty text, equal strings would prove nothing.
    ASSERT_NE(viStatusDesc(rm, VI_ERROR_TMO, expected), VI_WARN_UNKNOWN_STATUS);
    ASSERT_GT(std::strlen(expected), 0u);
    char message[256] = {};
    EXPECT_EQ(dvQV4200_errorMessage(rm, VI_ERROR_TMO, message), VI_SUCCESS);
    EXPECT_STREQ(message, expected);
}

// Works on its own copy. The cast to unsigned char is needed because std::tolower has undefined
// behaviour for negative values other than EOF.
std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value 7 must be padded with zeros to eight digits. 0xBFFC0999 looks like a driver code but
// has no row in the table, so it counts as unknown too. The call returns a warning instead of
// success, yet the text is filled in all the same.
TEST_F(ResourceManager, UnknownCodesAreSpelledInEightHexDigits) {
    const struct {
        ViStatus code;
        const char* text;
    } cases[] = {
        {7, "Unknown Error 0x00000007"},
        {static_cast<ViStatus>(0xBFFC0999), "Unknown Error 0xbffc0999"},
    };
    for (const auto& c : cases) {
        char message[256];
        std::memset(message, 'x', sizeof message);
        EXPECT_EQ(dvQV4200_errorMessage(rm, c.code, message), VI_WARN_UNKNOWN_STATUS);
        // The case of the hexadecimal letters is the run-time's choice.
        EXPECT_EQ(lowered(message), lowered(c.text));
    }
}

// The range functions answer whether the value is invalid, so VI_TRUE means refused. ViBoolean is
// an unsigned 16-bit type, which makes 65535 its largest value; anything but 0 and 1 is rejected.
TEST(RangeChecks, Boolean) {
    const struct {
        ViBoolean value;
        ViBoolean invalid;
    } cases[] = {{0, VI_FALSE}, {1, VI_FALSE}, {2, VI_TRUE}, {65535, VI_TRUE}};
    for (const auto& c : cases) {
        EXPECT_EQ(dvQV4200_invalidViBooleanRange(c.value), c.invalid) << c.value;
    }
}

// Both limits belong to the range: in 0..3 the values 0 and 3 pass, while -1 and 4 fail. The rows
// also reach both ends of the 16-bit range.
TEST(RangeChecks, SignedIntegersIncludeTheirBounds) {
    const struct {
        ViInt32 value, min, max;
        ViBoolean invalid;
    } cases[] = {
        {0, 0, 3, VI_FALSE},         {3, 0, 3, VI_FALSE},     {-1, 0, 3, VI_TRUE},
        {4, 0, 3, VI_TRUE},          {-5, -10, -1, VI_FALSE}, {-32768, -32768, 0, VI_FALSE},
        {32767, 0, 32767, VI_FALSE},
    };
    for (const auto& c : cases) {
        // Every row goes through the 16-bit and the 32-bit check, so values and limits in this
        // table must fit in 16 bits or the casts would change them. Larger values belong after the
        // loop.
        EXPECT_EQ(
            dvQV4200_invalidViInt16Range(static_cast<ViInt16>(c.value), static_cast<ViInt16>(c.min),
                                         static_cast<ViInt16>(c.max)),
            c.invalid)
            << c.value << " in " << c.min << ".." << c.max;
        EXPECT_EQ(dvQV4200_invalidViInt32Range(c.value, c.min, c.max), c.invalid) << c.value;
    }
    // The event count of the count trigger: 3 to 16384, and values past 16 bits.
    EXPECT_EQ(dvQV4200_invalidViInt32Range(16384, 3, 16384), VI_FALSE);
    EXPECT_EQ(dvQV4200_invalidViInt32Range(16385, 3, 16384), VI_TRUE);
    EXPECT_EQ(dvQV4200_invalidViInt32Range(2, 3, 16384), VI_TRUE);
    // Cut to 16 bits, 70000 would become 4464 and fall inside 3..16384, so this line fails if the
    // value is narrowed anywhere on the way.
    EXPECT_EQ(dvQV4200_invalidViInt32Range(70000, 3, 16384), VI_TRUE);
}

TEST(RangeChecks, UnsignedIntegersCompareWithoutSign) {
    EXPECT_EQ(dvQV4200_invalidViUInt32Range(4294967295u, 0, 4294967294u), VI_TRUE);
    // Read as signed, this value would be -1 and lie below the minimum of 0, so only an unsigned
    // comparison accepts it.
    EXPECT_EQ(dvQV4200_invalidViUInt32Range(4294967295u, 0, 4294967295u), VI_FALSE);
    EXPECT_EQ(dvQV4200_invalidViUInt32Range(0, 1, 10), VI_TRUE);
    EXPECT_EQ(dvQV4200_invalidViUInt16Range(65535, 0, 65534), VI_TRUE);
    // The same trap in 16 bits: as a signed number 40000 would be -25536.
    EXPECT_EQ(dvQV4200_invalidViUInt16Range(40000, 0, 65535), VI_FALSE);
    EXPECT_EQ(dvQV4200_invalidViUInt16Range(9, 10, 20), VI_TRUE);
}

// Every ordering comparison with a NaN is false, so a test for "below min or above max" alone
// would let it through. Infinities need no special case, as they fail against finite limits.
TEST(RangeChecks, RealsRejectNotANumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value, min, max;
        ViBoolean invalid;
    } cases[] = {
        {-800.0, -800.0, 800.0, VI_FALSE}, {800.0, -800.0, 800.0, VI_FALSE},
        {0.0, -800.0, 800.0, VI_FALSE},    {800.5, -800.0, 800.0, VI_TRUE},
        {-800.5, -800.0, 800.0, VI_TRUE},  {nan, -800.0, 800.0, VI_TRUE},
        {inf, -800.0, 800.0, VI_TRUE},     {-inf, -800.0, 800.0, VI_TRUE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dvQV4200_invalidViReal64Range(c.value, c.min, c.max), c.invalid) << c.value;
        // The finite values here, 800.5 included, are exact in single precision, so the casts move
        // none of them across a limit and both functions must agree.
        EXPECT_EQ(
            dvQV4200_invalidViReal32Range(static_cast<float>(c.value), static_cast<float>(c.min),
                                          static_cast<float>(c.max)),
            c.invalid)
            << c.value;
    }
}

// Location 0 is the PC and 1 the instrument. The extension is given with its dot, and upper or
// lower case makes no difference when it is compared.
struct FilenameCase {
    const char* name;
    ViInt16 location;
    const char* extension;
    ViBoolean invalid;
};

// The part that counts may have at most 12 characters, 8 before the dot and 4 for the extension.
// "ABCDEFGH.TRC" just fits, and in "a\b/c\ABCDEFGH.TRC" it is what remains after the last
// separator of either kind. There is no minimum before the dot, so ".TRC" passes, while an empty
// name fails for want of an extension.
TEST(FilenameCheck, PcPathsAndInstrumentNames) {
    const FilenameCase cases[] = {
        // On the PC only the last component counts, after '\\' or '/'.
        {"C:\\data\\long directory name\\trace.trc", 0, ".TRC", VI_FALSE},
        {"/home/user/measurements/trace.trc", 0, ".TRC", VI_FALSE},
        {"a\\b/c\\ABCDEFGH.TRC", 0, ".TRC", VI_FALSE},
        {"C:\\d\\ABCDEFGHIJ.TRC", 0, ".TRC", VI_TRUE},  // 14 characters
        {"d/ABCDEFGHIJ.TRC", 0, ".TRC", VI_TRUE},
        {"ABCDEFGHI.TRC", 0, ".TRC", VI_TRUE},
        {"C:\\dir.TRC\\trace", 0, ".TRC", VI_TRUE},  // the only dot is a directory's
        {"dir.TRC/trace", 0, ".TRC", VI_TRUE},
        {"SETUP.cfg", 0, ".CFG", VI_FALSE},
        {"SETUP.TRC", 0, ".CFG", VI_TRUE},
        {"NODOT", 0, ".TRC", VI_TRUE},
        // In the instrument the whole name counts: at most 8 before ".TRC".
        {"ABCDEFGH.TRC", 1, ".TRC", VI_FALSE},
        {"abcdefgh.trc", 1, ".TRC", VI_FALSE},
        {"ABCDEFGHI.TRC", 1, ".TRC", VI_TRUE},
        {"A.TRC.BAK", 1, ".TRC", VI_TRUE},       // the last dot counts
        {"A\\B.TRC", 1, ".TRC", VI_FALSE},       // backslash: an ordinary character
        {"ABCD\\EFGH.TRC", 1, ".TRC", VI_TRUE},  // 13 characters with it
        {"A.TR", 1, ".TRC", VI_TRUE},
        {"A.TRCX", 1, ".TRC", VI_TRUE},
        {".TRC", 1, ".TRC", VI_FALSE},
        {"", 1, ".TRC", VI_TRUE},
    };
    for (const FilenameCase& c : cases) {
        EXPECT_EQ(dvQV4200_invalidFilename(c.name, c.location, c.extension), c.invalid)
            << c.name << " at " << c.location;
    }
}

// Names are sent between double quotes in a command that ends with a carriage return, so a quote
// or a control character could end the string or the command early. Tab and 0x7F are refused as
// well. Empty text passes here; it is the filename check that turns an empty name down.
TEST(QuotedText, RefusesWhatWouldEndTheString) {
    const struct {
        const char* text;
        ViBoolean unsafe;
    } cases[] = {
        {"TRACE1.TRC", VI_FALSE}, {"A B-C_D.BMP", VI_FALSE}, {"", VI_FALSE},   {"A\".TRC", VI_TRUE},
        {"A.TRC\r", VI_TRUE},     {"A\nB", VI_TRUE},         {"\tA", VI_TRUE}, {"A\x7F", VI_TRUE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dvQV4200_unsafeQuotedText(c.text), c.unsafe) << c.text;
    }
}

}  // namespace
