// viStatusDesc: a text for each status the layer returns, and VI_WARN_UNKNOWN_STATUS
// for any other code, an instrument driver's own among them.
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <visa.h>

namespace {

// Feeds viStatusDesc the codes of a table and checks that the text for each starts with the code's
// own name and is shared with no other. A second group of codes has to give the unknown warning
// together with a text that shows the code in hex. The calls pass a null or an already closed
// session, so the description must rest on the code alone.
struct Known {
    ViStatus status;
    const char* name;
};

// The order of the rows does not matter, but a code may stand here only once, as a repeated text
// fails the test. A status the layer newly returns is checked only when it has a row here.
constexpr Known known[] = {
    {VI_SUCCESS, "VI_SUCCESS"},
    {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR"},
    {VI_SUCCESS_MAX_CNT, "VI_SUCCESS_MAX_CNT"},
    {VI_WARN_UNKNOWN_STATUS, "VI_WARN_UNKNOWN_STATUS"},
    {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR"},
    {VI_ERROR_INV_OBJECT, "VI_ERROR_INV_OBJECT"},
    {VI_ERROR_RSRC_NFOUND, "VI_ERROR_RSRC_NFOUND"},
    {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME"},
    {VI_ERROR_INV_ACC_MODE, "VI_ERROR_INV_ACC_MODE"},
    {VI_ERROR_TMO, "VI_ERROR_TMO"},
    {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR"},
    {VI_ERROR_NSUP_ATTR_STATE, "VI_ERROR_NSUP_ATTR_STATE"},
    {VI_ERROR_ATTR_READONLY, "VI_ERROR_ATTR_READONLY"},
    {VI_ERROR_INV_MASK, "VI_ERROR_INV_MASK"},
    {VI_ERROR_IO, "VI_ERROR_IO"},
    {VI_ERROR_INV_FMT, "VI_ERROR_INV_FMT"},
    {VI_ERROR_NSUP_FMT, "VI_ERROR_NSUP_FMT"},
    {VI_ERROR_NSUP_OPER, "VI_ERROR_NSUP_OPER"},
    {VI_ERROR_USER_BUF, "VI_ERROR_USER_BUF"},
    {VI_ERROR_RSRC_BUSY, "VI_ERROR_RSRC_BUSY"},
    {VI_ERROR_INV_PARAMETER, "VI_ERROR_INV_PARAMETER"},
    {VI_ERROR_CONN_LOST, "VI_ERROR_CONN_LOST"},
    {VI_ERROR_MACHINE_NAVAIL, "VI_ERROR_MACHINE_NAVAIL"},
    {VI_ERROR_NPERMISSION, "VI_ERROR_NPERMISSION"},
    {VI_ERROR_ALLOC, "VI_ERROR_ALLOC"},
    {VI_ERROR_ABORT, "VI_ERROR_ABORT"},
    {VI_ERROR_RSRC_LOCKED, "VI_ERROR_RSRC_LOCKED"},
    // The rest of the header's codes: a program may hand any of them in.
    {VI_SUCCESS_EVENT_EN, "VI_SUCCESS_EVENT_EN"},
    {VI_SUCCESS_EVENT_DIS, "VI_SUCCESS_EVENT_DIS"},
    {VI_SUCCESS_QUEUE_EMPTY, "VI_SUCCESS_QUEUE_EMPTY"},
    {VI_WARN_NSUP_ATTR_STATE, "VI_WARN_NSUP_ATTR_STATE"},
    {VI_WARN_NSUP_BUF, "VI_WARN_NSUP_BUF"},
    {VI_ERROR_CLOSING_FAILED, "VI_ERROR_CLOSING_FAILED"},
    {VI_ERROR_RAW_WR_PROT_VIOL, "VI_ERROR_RAW_WR_PROT_VIOL"},
    {VI_ERROR_RAW_RD_PROT_VIOL, "VI_ERROR_RAW_RD_PROT_VIOL"},
    {VI_ERROR_OUTP_PROT_VIOL, "VI_ERROR_OUTP_PROT_VIOL"},
    {VI_ERROR_INP_PROT_VIOL, "VI_ERROR_INP_PROT_VIOL"},
    {VI_ERROR_ASRL_PARITY, "VI_ERROR_ASRL_PARITY"},
    {VI_ERROR_ASRL_FRAMING, "VI_ERROR_ASRL_FRAMING"},
    {VI_ERROR_ASRL_OVERRUN, "VI_ERROR_ASRL_OVERRUN"},
    {VI_ERROR_INV_SIZE, "VI_ERROR_INV_SIZE"},
    {VI_ERROR_NIMPL_OPER, "VI_ERROR_NIMPL_OPER"},
    {VI_ERROR_INV_LENGTH, "VI_ERROR_INV_LENGTH"},
    {VI_ERROR_INV_MODE, "VI_ERROR_INV_MODE"},
    {VI_ERROR_LIBRARY_NFOUND, "VI_ERROR_LIBRARY_NFOUND"},
    {VI_SUCCESS_DEV_NPRESENT, "VI_SUCCESS_DEV_NPRESENT"},
    {VI_WARN_QUEUE_OVERFLOW, "VI_WARN_QUEUE_OVERFLOW"},
    {VI_WARN_CONFIG_NLOADED, "VI_WARN_CONFIG_NLOADED"},
    {VI_WARN_NULL_OBJECT, "VI_WARN_NULL_OBJECT"},
    {VI_WARN_EXT_FUNC_NIMPL, "VI_WARN_EXT_FUNC_NIMPL"},
    {VI_ERROR_INV_EXPR, "VI_ERROR_INV_EXPR"},
    {VI_ERROR_INV_EVENT, "VI_ERROR_INV_EVENT"},
    {VI_ERROR_INV_MECH, "VI_ERROR_INV_MECH"},
    {VI_ERROR_HNDLR_NINSTALLED, "VI_ERROR_HNDLR_NINSTALLED"},
    {VI_ERROR_INV_HNDLR_REF, "VI_ERROR_INV_HNDLR_REF"},
    {VI_ERROR_INV_CONTEXT, "VI_ERROR_INV_CONTEXT"},
    {VI_ERROR_NENABLED, "VI_ERROR_NENABLED"},
    {VI_ERROR_NSUP_MODE, "VI_ERROR_NSUP_MODE"},
    {VI_ERROR_INV_PROT, "VI_ERROR_INV_PROT"},
};

TEST(VisaStatusDesc, EveryStatusOfTheLayerHasItsOwnText) {
    std::set<std::string> texts;
    for (const Known& k : known) {
        ViChar desc[256];
        // Filled with a byte that is not NUL, so a terminator found afterwards was written by the
        // call.
        std::memset(desc, 0x7F, sizeof desc);
        EXPECT_EQ(viStatusDesc(VI_NULL, k.status, desc), VI_SUCCESS) << k.name;
        // Has to stop the test on failure: the string built next would otherwise read past the end
        // of the array.
        ASSERT_NE(std::memchr(desc, '\0', sizeof desc), nullptr) << k.name;
        const std::string text(desc);
        // The name, then a colon: so that "VI_ERROR_TMO" does not match the text of
        // another code that starts the same way.
        EXPECT_EQ(text.rfind(std::string(k.name) + ":", 0), 0u) << text;
        // Asks for some words after the name and colon: "VI_ERROR_TMO" has 12 characters, so its
        // text needs at least 18, the colon and five more.
        EXPECT_GT(text.size(), std::strlen(k.name) + 5) << text;
        // insert reports false when the same text is already in the set.
        EXPECT_TRUE(texts.insert(text).second) << "text shared: " << text;
    }
}

// The code and the way it has to appear in the text: upper-case digits, padded to eight.
struct Unknown {
    ViStatus status;
    const char* hex;
};

TEST(VisaStatusDesc, OtherCodesAreUnknown) {
    // The codes with the top bit set do not fit the signed ViStatus as unsigned literals, and
    // braces allow no narrowing, hence the casts. 7 covers a positive code, which is no error by
    // its sign but still has no text.
    const Unknown cases[] = {
        {static_cast<ViStatus>(0xBFFC0003u), "0xBFFC0003"},  // an instrument driver's own
        {static_cast<ViStatus>(0xBFFC0800u), "0xBFFC0800"},
        {7, "0x00000007"},
        {static_cast<ViStatus>(0xBFFF0FFFu), "0xBFFF0FFF"},
    };
    for (const Unknown& c : cases) {
        ViChar desc[256] = {};
        EXPECT_EQ(viStatusDesc(VI_NULL, c.status, desc), VI_WARN_UNKNOWN_STATUS) << c.hex;
        // The code may stand anywhere in the text, so the wording around it is free to change.
        EXPECT_NE(std::string(desc).find(c.hex), std::string::npos) << desc;
    }
}

TEST(VisaStatusDesc, WorksOnAClosedSession) {
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    // rm keeps its old value after the close, so the call below gets a handle that no longer names
    // a session.
    ASSERT_EQ(viClose(rm), VI_SUCCESS);
    ViChar desc[256] = {};
    EXPECT_EQ(viStatusDesc(rm, VI_ERROR_TMO, desc), VI_SUCCESS);
    EXPECT_EQ(std::string(desc).rfind("VI_ERROR_TMO:", 0), 0u);
}

}  // namespace
