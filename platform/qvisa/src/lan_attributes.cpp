#include "lan_attributes.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace qvisa {

namespace {

bool isNumericAddress(const std::string& host) {
    in6_addr v6{};
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

}  // namespace

ViStatus lanAttribute(ViAttr id, int fd, const std::string& host, std::string& text) {
    if (id == VI_ATTR_TCPIP_HOSTNAME) {
        text = isNumericAddress(host) ? "" : host;
        return VI_SUCCESS;
    }
    if (id != VI_ATTR_TCPIP_ADDR) return VI_ERROR_NSUP_ATTR;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    char numeric[NI_MAXHOST] = {};
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, numeric, sizeof numeric, nullptr, 0,
                    NI_NUMERICHOST) != 0) {
        text = host;  // the link has gone; the name it was opened with is all there is
        return VI_SUCCESS;
    }
    text = numeric;
    return VI_SUCCESS;
}

}  // namespace qvisa
