// Service requests of the LAN front, as a VXI-11 instrument sends them: a client names
// its interrupt channel with create_intr_chan (one per connection) and switches
// requests on for a link with device_enable_srq, giving the handle to send back. While
// a link has them on, the front watches its status byte and, each time the request
// bit (RQS, set when a summary bit the service request enable register selects is set:
// MAV, ESB, ...) comes on, calls device_intr_srq with the link's handle on the
// client's channel. It does so from a thread of its own: no client call waits for it,
// and a client slow to answer holds up only its own requests.
#ifndef QVSIM_VXI11_SRQ_H
#define QVSIM_VXI11_SRQ_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace qvsim {

class ServiceRequests {
public:
    // How often the status bytes of links with requests on are looked at.
    static constexpr std::chrono::milliseconds watchInterval{10};

    ServiceRequests();
    ~ServiceRequests();
    ServiceRequests(const ServiceRequests&) = delete;
    ServiceRequests& operator=(const ServiceRequests&) = delete;

    // create_intr_chan from `connection`: the client's server is at IPv4 `address`
    // (host order, as the call carries it) and `port`, over TCP. False when it already
    // has one (error 29) or names another protocol.
    enum class Made { Made, Exists, Refused };
    Made createChannel(std::uint64_t connection, std::uint32_t address, std::uint16_t port,
                       std::uint32_t program, std::uint32_t version, bool tcp);
    // destroy_intr_chan: false when the connection has none.
    bool destroyChannel(std::uint64_t connection);
    bool hasChannel(std::uint64_t connection);
    // device_enable_srq for link `lid` of `connection`. `statusByte` reads the link's
    // status byte (from the watching thread).
    void enable(std::int64_t lid, std::uint64_t connection, bool on, std::span<const char> handle,
                std::function<std::uint8_t()> statusByte);
    // Looks at every watched status byte now (after a call that may have changed one).
    void look();
    void linkGone(std::int64_t lid);
    void connectionGone(std::uint64_t connection);
    // Stops watching; idempotent.
    void stop();

    // How many device_intr_srq calls went out (for tests).
    std::uint64_t sent() const;

private:
    struct Channel;
    struct Watched {
        std::uint64_t connection = 0;
        std::vector<char> handle;
        std::function<std::uint8_t()> statusByte;
        bool requesting = false;  // RQS as last seen
    };
    void watch();
    void lookLocked();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, std::shared_ptr<Channel>> channels_;  // by connection
    std::map<std::int64_t, Watched> links_;
    // Requests found and not yet sent, each with its channel.
    std::vector<std::pair<std::shared_ptr<Channel>, std::vector<char>>> due_;
    std::uint64_t sent_ = 0;
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace qvsim

#endif  // QVSIM_VXI11_SRQ_H
