// LAN discovery for viFindRsrc: a portmapper GETPORT call for the VXI-11 core program
// (395183, version 1, TCP), sent by UDP to the broadcast address of every local IPv4
// network that is up; every host whose portmapper answers with a port is a LAN
// instrument. Answers are collected for a bounded time.
//
// Two settings in the environment change this, for test set-ups and unusual networks:
//   QVISA_LAN_DISCOVERY       "off": ask no one. Else a list of ADDRESS[:PORT] (IPv4,
//                             port 111 by default), separated by commas or blanks, that
//                             are asked instead of the local networks' broadcast addresses.
//   QVISA_LAN_DISCOVERY_TMO   milliseconds to collect answers (default 1000, at most 60000).
//
// A host that answered on port 111 is listed under its canonical name,
// "TCPIP0::ADDRESS::inst0::INSTR"; one that answered on another port cannot be opened
// through port 111, so it is listed with the core channel's port in qvisa's form,
// "TCPIP0::ADDRESS:PORT::inst0::INSTR". When every target was a host's own address,
// the call returns as soon as each has answered.
#ifndef QVISA_DISCOVERY_H
#define QVISA_DISCOVERY_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvisa {

// The resources of the LAN instruments that answered, sorted, each once.
std::vector<std::string> discoverLanInstruments();

// The core channel's port that a portmapper's reply datagram to our GETPORT call `xid`
// gives; 0 for anything else (another call's reply, a refusal, a status word the
// protocol does not define, a portmapper that knows no VXI-11 device).
std::uint16_t portFromReply(std::uint32_t xid, std::span<const char> datagram);

}  // namespace qvisa

#endif  // QVISA_DISCOVERY_H
