// Raw commands and their replies on a plain VISA session: a text reply up to its end, or
// an IEEE 488.2 definite-length block read by its announced length (binary data may hold
// carriage returns) with the bytes after it taken off the link, so that the next command
// and its reply stay in step.
#ifndef QV4200_TOOL_RAW_REPLY_H
#define QV4200_TOOL_RAW_REPLY_H

#include <string>
#include <vector>

#include "session.h"

namespace qv4200 {

struct Reply {
    bool block = false;
    std::string text;                 // a text reply, without its line end
    std::vector<unsigned char> data;  // a block's data bytes
    std::string header;               // a block's header, e.g. "#510034"
};

// On a serial line binary data is read with the end-of-read character switched off; this
// puts it back on every path (or at end()).
class BinaryRead {
public:
    explicit BinaryRead(const Link& link);
    ~BinaryRead() { end(); }
    BinaryRead(const BinaryRead&) = delete;
    BinaryRead& operator=(const BinaryRead&) = delete;
    // Whether the link is a serial line (and the character is off until end()).
    bool serial() const { return serial_; }
    void end();

private:
    ViSession vi_;
    bool serial_ = false;
};

// Sends `command` with a carriage return added (when it has none).
void sendCommand(const Link& link, std::string command);

// Reads one reply. A timeout or another failure ends the run with ToolError.
Reply readReply(const Link& link);

// Whether `command` asks for a reply.
bool isQuery(const std::string& command);

// Reads the instrument's error queue ("SYST:ERR?") up to its end: the entries other than
// "0,...", escaped for display.
std::vector<std::string> instrumentErrors(const Link& link);

}  // namespace qv4200

#endif
