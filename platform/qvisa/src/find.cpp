// viFindRsrc and viFindNext: when the expression could match a LAN resource, the LAN
// instruments that answer discovery; the resources of the aliases file; the serial
// ports present on this machine.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "aliases.h"
#include "cause.h"
#include "discovery.h"
#include "find_attributes.h"
#include "find_expression.h"
#include "serial_ports.h"
#include "session.h"
#include "visa.h"

namespace qvisa {

namespace {

void copyName(const std::string& name, ViChar desc[]) {
    const std::size_t n = std::min<std::size_t>(name.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(desc, name.data(), n);
    desc[n] = '\0';
}

}  // namespace

}  // namespace qvisa

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt,
                              ViChar desc[]) {
    return atBoundary([&]() -> ViStatus {
        if (vi) *vi = VI_NULL;
        if (retCnt) *retCnt = 0;
        const std::shared_ptr<Session> rm = findSession(sesn);
        if (!rm || rm->kind != SessionKind::ResourceManager) return VI_ERROR_INV_OBJECT;
        if (!expr) return VI_ERROR_INV_PARAMETER;
        std::string_view pattern;
        std::string_view attributes;
        FindExpression expression;
        AttributeFilter filter;
        if (!splitFindExpression(expr, pattern, attributes) ||
            FindExpression::parse(pattern, expression) < VI_SUCCESS ||
            (!attributes.empty() && AttributeFilter::parse(attributes, filter) < VI_SUCCESS))
            return failWith(VI_ERROR_INV_EXPR,
                            std::string("\"") + expr + "\" is not a resource expression");
        // The LAN instruments that answer, then those the aliases file names, then the
        // serial ports, each once.
        std::vector<std::string> candidates;
        if (expression.couldMatchStartingWith("TCPIP0::")) candidates = discoverLanInstruments();
        for (const Alias& alias : readAliases())
            if (std::find(candidates.begin(), candidates.end(), alias.resource) == candidates.end())
                candidates.push_back(alias.resource);
        for (std::string& serial : serialResources())
            if (std::find(candidates.begin(), candidates.end(), serial) == candidates.end())
                candidates.push_back(std::move(serial));
        std::vector<std::string> found;
        for (std::string& resource : candidates)
            if (expression.matches(resource) && filter.accepts(resource))
                found.push_back(std::move(resource));
        if (found.empty()) return failWith(VI_ERROR_RSRC_NFOUND, "no resource matches the expression");
        if (retCnt) *retCnt = static_cast<ViUInt32>(found.size());
        if (desc) copyName(found.front(), desc);
        if (vi) {
            auto list = std::make_shared<Session>();
            list->kind = SessionKind::FindList;
            list->rm = sesn;
            list->found = std::move(found);
            list->nextFound = 1;
            *vi = addSession(std::move(list));
            if (*vi == VI_NULL) return VI_ERROR_INV_OBJECT;  // the manager was closed meanwhile
        }
        return VI_SUCCESS;
    });
}

QVISA_API ViStatus viFindNext(ViFindList vi, ViChar desc[]) {
    return atBoundary([&]() -> ViStatus {
        LockedSession list(vi);
        if (!list || list->kind != SessionKind::FindList) return VI_ERROR_INV_OBJECT;
        if (list->nextFound >= list->found.size()) return VI_ERROR_RSRC_NFOUND;
        if (desc) copyName(list->found[list->nextFound], desc);
        ++list->nextFound;
        return VI_SUCCESS;
    });
}

}  // extern "C"
