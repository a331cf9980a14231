// viParseRsrc and viParseRsrcEx: what a resource name says, without opening it. A
// name may be an alias of the aliases file (aliases.h); the alias of a resource that
// has one is given back.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "aliases.h"
#include "boundary.h"
#include "cause.h"
#include "resource_name.h"
#include "session.h"
#include "visa.h"

namespace qvisa {

namespace {

void copyField(std::string_view text, ViChar out[]) {
    if (!out) return;
    const std::size_t n = std::min<std::size_t>(text.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

ViStatus parse(ViSession rmSesn, ViConstRsrc rsrcName, ResourceName& parsed) {
    const std::shared_ptr<Session> rm = findSession(rmSesn);
    if (!rm || rm->kind != SessionKind::ResourceManager) return VI_ERROR_INV_OBJECT;
    if (!rsrcName) return failWith(VI_ERROR_INV_RSRC_NAME, "no resource name");
    if (std::string_view(rsrcName).find("::") == std::string_view::npos) {
        if (const std::optional<std::string> resource = resourceOfAlias(rsrcName))
            return parseResourceName(*resource, parsed);
    }
    if (parseResourceName(rsrcName, parsed) < VI_SUCCESS)
        return failWith(VI_ERROR_INV_RSRC_NAME,
                        std::string("\"") + rsrcName + "\" is not a VISA resource name");
    return VI_SUCCESS;
}

}  // namespace

}  // namespace qvisa

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViUInt16* intfType,
                               ViUInt16* intfNum) {
    return viParseRsrcEx(rmSesn, rsrcName, intfType, intfNum, nullptr, nullptr, nullptr);
}

QVISA_API ViStatus viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViUInt16* intfType,
                                 ViUInt16* intfNum, ViChar rsrcClass[],
                                 ViChar expandedUnaliasedName[], ViChar aliasIfExists[]) {
    return atOperation(rmSesn, "viParseRsrcEx", [&]() -> ViStatus {
        ResourceName parsed;
        if (const ViStatus status = parse(rmSesn, rsrcName, parsed); status < VI_SUCCESS)
            return status;
        if (intfType) *intfType = parsed.interfaceType;
        if (intfNum) *intfNum = parsed.board;
        copyField(parsed.resourceClass, rsrcClass);
        copyField(parsed.expanded, expandedUnaliasedName);
        if (aliasIfExists) copyField(aliasOf(parsed.expanded), aliasIfExists);
        return VI_SUCCESS;
    });
}

}  // extern "C"
