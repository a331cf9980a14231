// Transports register under a resource prefix. The table is built on first use, from
// the register functions of the built-in transports: called by name, so that a static
// library keeps every transport's object file.
#include "registry.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qvisa {

namespace {

struct Entry {
    std::string prefix;
    std::string resourceClass;  // empty: any class
    TransportFactory factory;
};

struct Registry {
    std::mutex lock;
    std::vector<Entry> entries;
};

Registry& registry() {
    static Registry instance;
    return instance;
}


}  // namespace

void registerTransport(std::string_view prefix, TransportFactory factory) {
    registerTransport(prefix, {}, factory);
}

void registerTransport(std::string_view prefix, std::string_view resourceClass,
                       TransportFactory factory) {
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    const auto it = std::find_if(r.entries.begin(), r.entries.end(), [&](const Entry& e) {
        return equalsIgnoringCase(e.prefix, prefix) &&
               equalsIgnoringCase(e.resourceClass, resourceClass);
    });
    if (it != r.entries.end()) {
        it->factory = factory;
    } else {
        r.entries.push_back({std::string(prefix), std::string(resourceClass), factory});
    }
}

TransportFactory findTransport(std::string_view resource) {
    static std::once_flag builtins;
    std::call_once(builtins, [] {
        registerSerialTransport();
        registerLoopTransport();
        registerVxi11Transport();
        registerSocketTransport();
    });
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    // An entry for the resource's class beats one for any class; then the longer prefix.
    const auto rank = [&](const Entry& e) {
        return std::pair(!e.resourceClass.empty(), e.prefix.size());
    };
    const Entry* best = nullptr;
    for (const Entry& e : r.entries) {
        const bool classMatches =
            e.resourceClass.empty() || endsWithIgnoringCase(resource, "::" + e.resourceClass);
        if (startsWithIgnoringCase(resource, e.prefix) && classMatches &&
            (!best || rank(e) > rank(*best)))
            best = &e;
    }
    return best ? best->factory : nullptr;
}

}  // namespace qvisa
