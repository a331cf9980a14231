// The loop transport: "LOOP::<name>::INSTR" reaches a peer that the process registered
// under <name> (qvisaRegisterLoopPeer). It carries the END indicator like a LAN link.
// A registration is shared by its sessions; replacing or removing it cuts them off
// (VI_ERROR_CONN_LOST), after the callbacks still running into it have returned.
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "cause.h"
#include "qvisa_ext.h"
#include "registry.h"
#include "transport.h"

namespace qvisa {

namespace {

struct PeerEntry {
    qvisaLoopPeer peer{};
    std::shared_mutex gate;  // shared while a callback runs, exclusive to retire
    bool alive = true;
};

struct PeerTable {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<PeerEntry>, std::less<>> peers;
};

PeerTable& peerTable() {
    static PeerTable instance;
    return instance;
}

class LoopTransport final : public Transport {
public:
    LoopTransport(std::shared_ptr<PeerEntry> entry, std::string_view name)
        : entry_(std::move(entry)), name_(name) {}

    ViUInt16 interfaceType() const override { return VI_INTF_TCPIP; }
    ViStatus configure(const SessionAttributes&) override { return VI_SUCCESS; }

    ViStatus write(std::span<const std::byte> bytes, bool end, const Deadline&) override {
        const std::shared_lock guard(entry_->gate);
        if (!entry_->alive) return removed();
        const qvisaLoopPeer& p = entry_->peer;
        return p.write(p.context, reinterpret_cast<const ViByte*>(bytes.data()),
                       static_cast<ViUInt32>(bytes.size()), end ? VI_TRUE : VI_FALSE);
    }

    ReadResult read(std::span<std::byte> out, const Deadline& deadline) override {
        const std::shared_lock guard(entry_->gate);
        if (!entry_->alive) return {0, false, removed()};
        const qvisaLoopPeer& p = entry_->peer;
        ViUInt32 count = 0;
        ViBoolean end = VI_FALSE;
        const ViStatus status =
            p.read(p.context, reinterpret_cast<ViByte*>(out.data()),
                   static_cast<ViUInt32>(out.size()), &count, &end, deadline.millisecondsLeft());
        // A peer claiming more than there was room for is broken; its bytes cannot be
        // trusted.
        if (count > out.size())
            return {0, false,
                    failWith(VI_ERROR_IO, "the loop peer \"" + name_ +
                                              "\" claimed more bytes than there was room for")};
        return {count, end != VI_FALSE, status};
    }

    ViStatus clear(const Deadline&) override {
        const std::shared_lock guard(entry_->gate);
        if (!entry_->alive) return removed();
        const qvisaLoopPeer& p = entry_->peer;
        return p.clear ? p.clear(p.context) : ViStatus{VI_SUCCESS};
    }

    // What the peer has ready now: read with no time to wait until it has nothing more.
    // A peer that never runs dry is left after a bounded amount.
    void discardInput() override {
        const std::shared_lock guard(entry_->gate);
        if (!entry_->alive) return;
        const qvisaLoopPeer& p = entry_->peer;
        std::array<ViByte, 4096> scratch;
        for (std::size_t dropped = 0; dropped < discardLimit; dropped += scratch.size()) {
            ViUInt32 count = 0;
            ViBoolean end = VI_FALSE;
            if (p.read(p.context, scratch.data(), static_cast<ViUInt32>(scratch.size()), &count,
                       &end, 0) < VI_SUCCESS ||
                count == 0)
                return;
        }
    }

private:
    ViStatus removed() const {
        return failWith(VI_ERROR_CONN_LOST, "the loop peer \"" + name_ + "\" was removed");
    }

    static constexpr std::size_t discardLimit = 1u << 20;

    std::shared_ptr<PeerEntry> entry_;
    std::string name_;
};

// <name> of "LOOP::<name>[::INSTR]"; empty when the name has another shape.
std::string_view peerName(std::string_view resource) {
    std::string_view rest = resource.substr(4);  // after "LOOP"
    if (!rest.starts_with("::")) return {};
    rest.remove_prefix(2);
    if (endsWithIgnoringCase(rest, "::INSTR")) rest.remove_suffix(7);
    if (rest.find("::") != std::string_view::npos) return {};
    return rest;
}

ViStatus openLoop(std::string_view resource, const SessionAttributes&,
                  std::unique_ptr<Transport>& out) {
    const std::string_view name = peerName(resource);
    if (name.empty())
        return failWith(
            VI_ERROR_INV_RSRC_NAME,
            "\"" + std::string(resource) + "\" is not a loop resource (LOOP::<name>::INSTR)");
    PeerTable& t = peerTable();
    const std::lock_guard guard(t.lock);
    const auto it = t.peers.find(name);
    if (it == t.peers.end())
        return failWith(VI_ERROR_RSRC_NFOUND,
                        "no loop peer is registered as \"" + std::string(name) + "\"");
    out = std::make_unique<LoopTransport>(it->second, name);
    return VI_SUCCESS;
}

}  // namespace

void registerLoopTransport() {
    registerTransport("LOOP", &openLoop);
}

}  // namespace qvisa

extern "C" QVISA_API ViStatus qvisaRegisterLoopPeer(ViConstString name, const qvisaLoopPeer* peer) {
    return qvisa::atBoundary([&]() -> ViStatus {
        using namespace qvisa;
        if (!name || !*name || std::string_view(name).find("::") != std::string_view::npos)
            return VI_ERROR_INV_RSRC_NAME;
        if (peer && (!peer->write || !peer->read)) return VI_ERROR_INV_PARAMETER;
        std::shared_ptr<PeerEntry> old;
        {
            PeerTable& t = peerTable();
            const std::lock_guard guard(t.lock);
            const auto it = t.peers.find(std::string_view(name));
            if (it != t.peers.end()) {
                old = std::move(it->second);
                t.peers.erase(it);
            }
            if (peer) {
                auto entry = std::make_shared<PeerEntry>();
                entry->peer = *peer;
                t.peers.emplace(name, std::move(entry));
            }
        }
        if (old) {
            const std::unique_lock guard(old->gate);
            old->alive = false;
        }
        return VI_SUCCESS;
    });
}
