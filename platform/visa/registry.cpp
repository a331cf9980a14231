// Transports register under a resource prefix. The table is built on first use, from
// the register functions of the built-in transports: called by name, so that a static
// library keeps every transport's object file.
#include "registry.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace qvisa {

namespace {

struct Entry {
    std::string prefix;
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

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

void registerTransport(std::string_view prefix, TransportFactory factory) {
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    const auto it = std::find_if(r.entries.begin(), r.entries.end(), [&](const Entry& e) {
        return equalsIgnoringCase(e.prefix, prefix);
    });
    if (it != r.entries.end()) {
        it->factory = factory;
    } else {
        r.entries.push_back({std::string(prefix), factory});
    }
}

TransportFactory findTransport(std::string_view resource) {
    static std::once_flag builtins;
    std::call_once(builtins, [] {
        registerSerialTransport();
        registerLoopTransport();
        registerVxi11Transport();
    });
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    const Entry* best = nullptr;
    for (const Entry& e : r.entries) {
        if (startsWithIgnoringCase(resource, e.prefix) &&
            (!best || e.prefix.size() > best->prefix.size()))
            best = &e;
    }
    return best ? best->factory : nullptr;
}

}  // namespace qvisa
