// The simulated instrument behind the LAN front (apart from the front itself, so that
// the front can serve other devices in tests): every VXI-11 link is an instrument link.
#include "instrument.h"
#include "instrument_link.h"
#include "vxi11_front.h"

namespace qvsim {
namespace {

class InstrumentMessageLink final : public MessageLink {
public:
    InstrumentMessageLink(Instrument& instrument, std::shared_ptr<ClientMemory> memory)
        : link_(instrument, std::move(memory)) {}
    void receive(std::span<const std::uint8_t> bytes, bool end) override {
        link_.receive(bytes, end);
    }
    bool waitOutput(std::vector<std::uint8_t>& output, bool& end,
                    std::chrono::milliseconds timeout) override {
        end = true;
        return link_.waitResponse(output, timeout);
    }
    void deviceClear() override { link_.deviceClear(); }
    std::uint8_t statusByte() override { return link_.statusByte(); }
    DeviceLock::Owner lockOwner() const override { return link_.owner(); }

private:
    InstrumentLink link_;
};

}  // namespace

std::unique_ptr<MessageLink> InstrumentDevice::openLink(std::shared_ptr<ClientMemory> memory) {
    return std::make_unique<InstrumentMessageLink>(instrument_, std::move(memory));
}

DeviceLock& InstrumentDevice::deviceLock() {
    return instrument_.deviceLock();
}

}  // namespace qvsim
