// TCP sockets for the LAN transports (VXI-11 and SOCKET): an owned descriptor, and
// connecting within a deadline. Failures say why (connection refused, unknown host, no
// route) in the thread's cause.
#ifndef QVISA_TCP_H
#define QVISA_TCP_H

#include <cstdint>
#include <string>

#include "deadline.h"
#include "visa.h"

namespace qvisa {

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

// Connects a non-blocking TCP socket (TCP_NODELAY) to host:port before the deadline,
// trying each address of the host in turn. VI_ERROR_RSRC_NFOUND when the host is
// unknown, refuses or cannot be reached; VI_ERROR_TMO when it does not answer in time.
ViStatus connectTo(const std::string& host, std::uint16_t port, const Deadline& deadline,
                   UniqueFd& out);

}  // namespace qvisa

#endif  // QVISA_TCP_H
