// Trace throughput of one simulator over VXI-11 as clients are added: each benchmark
// thread is a client with its own connection and link, asking "TRAC? INT1" and reading
// the 10046-byte answer. Compare items per second across the thread counts.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "instrument.h"
#include "options.h"
#include "vxi11_front.h"
#include "vxi11_rpc.h"

namespace {

struct Simulator {
    qvsim::Instrument instrument{qvsim::defaultOptions()};
    qvsim::InstrumentDevice device{instrument};
    qvsim::Vxi11Front front{device, {}};
};

Simulator& simulator() {
    static Simulator sim;  // one for every thread count
    return sim;
}

void TraceOverVxi11(benchmark::State& state) {
    const std::uint16_t port = simulator().front.port();
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        state.SkipWithError("cannot connect");
        return;
    }
    netbuf address{sizeof where, sizeof where, &where};
    CLIENT* client = clnt_vc_create(fd, &address, DEVICE_CORE, DEVICE_CORE_VERSION, 0, 0);
    Create_LinkParms parms{1, FALSE, 0, const_cast<char*>("inst0")};
    Create_LinkResp link{};
    create_link_1(&parms, &link, client);
    std::string query = "TRAC? INT1\r";
    for (auto _ : state) {
        Device_WriteParms write{
            link.lid, 10000, 0, DEVICE_FLAG_END, {static_cast<u_int>(query.size()), query.data()}};
        Device_WriteResp written{};
        device_write_1(&write, &written, client);
        Device_ReadParms read{link.lid, 20000, 10000, 0, 0, 0};
        Device_ReadResp answer{};
        device_read_1(&read, &answer, client);
        if (answer.data.data_len != 10046) state.SkipWithError("short answer");
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp),
                 reinterpret_cast<char*>(&answer));
    }
    state.SetItemsProcessed(state.iterations());
    Device_Error destroyed{};
    destroy_link_1(&link.lid, &destroyed, client);
    clnt_destroy(client);
    close(fd);
}
BENCHMARK(TraceOverVxi11)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
