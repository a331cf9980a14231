#include "portmapper.h"

#include <netinet/in.h>

#include <vector>

#include "rpc_server.h"
// After rpc.h, which it needs.
#include <rpc/pmap_prot.h>

namespace qvsim {
namespace {

template <typename F>
xdrproc_t xdrProc(F f) {
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f));
}

// Program 100000 version 2, for the one program it knows.
void answer(svc_req* request, SVCXPRT* xprt) {
    const auto& known = *static_cast<const Portmapper::Known*>(qvrpc::currentCall().owner);
    switch (request->rq_proc) {
        case PMAPPROC_NULL:
            svc_sendreply(xprt, xdrProc(xdr_void), nullptr);
            return;
        case PMAPPROC_GETPORT: {
            pmap query{};
            if (!svc_getargs(xprt, xdrProc(xdr_pmap), reinterpret_cast<caddr_t>(&query))) {
                svcerr_decode(xprt);
                return;
            }
            u_long port = query.pm_prog == known.program && query.pm_vers == known.version &&
                                  query.pm_prot == IPPROTO_TCP
                              ? known.port
                              : 0;
            svc_sendreply(xprt, xdrProc(xdr_u_long), reinterpret_cast<caddr_t>(&port));
            return;
        }
        case PMAPPROC_DUMP: {
            pmaplist entry{{known.program, known.version, IPPROTO_TCP, known.port}, nullptr};
            pmaplist* list = &entry;
            svc_sendreply(xprt, xdrProc(xdr_pmaplist), reinterpret_cast<caddr_t>(&list));
            return;
        }
        default:
            svcerr_noproc(xprt);
    }
}

}  // namespace

Portmapper::Portmapper(qvrpc::Server& server, const std::string& address, std::uint16_t port,
                       std::uint32_t program, std::uint32_t version, std::uint16_t programPort)
    : known_{program, version, programPort} {
    const std::vector<qvrpc::Program> programs{{PMAPPROG, PMAPVERS, &answer}};
    port_ = server.listenTcp(address, port, programs, &known_);
    server.listenUdp(address, port_, programs, &known_);
}

}  // namespace qvsim
