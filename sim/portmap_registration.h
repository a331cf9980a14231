// A program's registration with the portmapper of this host (rpcbind on port 111), so
// that unmodified VXI-11 clients, which ask the portmapper where the core channel is,
// find a front that listens on a port of its own choosing.
#ifndef QVSIM_PORTMAP_REGISTRATION_H
#define QVSIM_PORTMAP_REGISTRATION_H

#include <cstdint>
#include <string>

namespace qvsim {

class PortmapRegistration {
public:
    // Registers `program` `version` over TCP at address:port (IPv4 or IPv6). Without a
    // portmapper that takes registrations, nothing is registered (active() is false).
    // A registration of the program that another server holds is left alone while that
    // server answers at its address (heldElsewhere() then tells its port); one whose
    // server has gone is replaced.
    PortmapRegistration(std::uint32_t program, std::uint32_t version, std::string address,
                        std::uint16_t port);
    // Takes the registration back, unless another server has registered the program
    // since (the portmapper then points at that one, which is left alone).
    ~PortmapRegistration();
    PortmapRegistration(const PortmapRegistration&) = delete;
    PortmapRegistration& operator=(const PortmapRegistration&) = delete;

    bool active() const { return active_; }
    // The port of the live server whose registration was kept; 0 when none was.
    std::uint16_t heldElsewhere() const { return heldElsewhere_; }

private:
    std::uint32_t program_, version_;
    std::string address_;
    std::uint16_t port_;
    bool active_ = false;
    std::uint16_t heldElsewhere_ = 0;
};

}  // namespace qvsim

#endif  // QVSIM_PORTMAP_REGISTRATION_H
