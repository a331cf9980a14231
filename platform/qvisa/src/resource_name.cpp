// The grammar of VISA resource names:
//   ASRL[board][::INSTR]                       (qvisa also: ASRL<device path>[::INSTR])
//   TCPIP[board]::host[::LAN device name][::INSTR]
//   TCPIP[board]::host::port::SOCKET
//   GPIB[board]::primary[::secondary][::INSTR], GPIB[board]::INTFC, GPIB[board]::SERVANT
//   VXI[board]::logical address[::INSTR], VXI[board]::MEMACC, VXI[board][::la]::BACKPLANE,
//   VXI[board]::SERVANT, and the same for GPIB-VXI
//   USB[board]::manufacturer::model::serial[::interface][::INSTR|::RAW]
//   PXI[bus]::device[::function][::INSTR]
//   LOOP::name[::INSTR]                        (qvisa's in-process peers)
// Keywords are compared without regard to case.
#include "resource_name.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "registry.h"
#include "vxi11_resource.h"

namespace qvisa {

namespace {

constexpr std::string_view separator = "::";

struct InterfaceKind {
    std::string_view name;
    ViUInt16 type;
};

// GPIB-VXI before GPIB: the longer name must be tried first.
constexpr std::array interfaceKinds = {
    InterfaceKind{"GPIB-VXI", VI_INTF_GPIB_VXI}, InterfaceKind{"GPIB", VI_INTF_GPIB},
    InterfaceKind{"VXI", VI_INTF_VXI},           InterfaceKind{"ASRL", VI_INTF_ASRL},
    InterfaceKind{"TCPIP", VI_INTF_TCPIP},       InterfaceKind{"USB", VI_INTF_USB},
    InterfaceKind{"PXI", VI_INTF_PXI},           InterfaceKind{"LOOP", VI_INTF_TCPIP},
};

constexpr std::array<std::string_view, 7> resourceClasses = {
    "INSTR", "SOCKET", "INTFC", "SERVANT", "MEMACC", "BACKPLANE", "RAW"};

bool isNumber(std::string_view text, unsigned limit) {
    unsigned value = 0;
    int base = 10;
    if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size() &&
           value <= limit;
}

// Whether the fields fit the class of the interface.
bool fieldsFit(std::string_view interface, std::string_view resourceClass,
               const std::vector<std::string>& f) {
    const auto count = f.size();
    if (interface == "ASRL" || interface == "LOOP") {
        return resourceClass == "INSTR" && count == (interface == "LOOP" ? 1U : 0U);
    }
    if (interface == "TCPIP") {
        if (resourceClass == "SOCKET") return count == 2;
        return resourceClass == "INSTR" && (count == 1 || count == 2);
    }
    if (interface == "GPIB") {
        if (resourceClass == "INTFC" || resourceClass == "SERVANT") return count == 0;
        return resourceClass == "INSTR" && (count == 1 || count == 2) &&
               std::all_of(f.begin(), f.end(),
                           [](const std::string& a) { return isNumber(a, 30); });
    }
    if (interface == "VXI" || interface == "GPIB-VXI") {
        if (resourceClass == "MEMACC" || resourceClass == "SERVANT") return count == 0;
        if (resourceClass == "BACKPLANE") return count <= 1;
        return resourceClass == "INSTR" && count == 1 && isNumber(f[0], 511);
    }
    if (interface == "USB") {
        return (resourceClass == "INSTR" || resourceClass == "RAW") && (count == 3 || count == 4) &&
               isNumber(f[0], 0xFFFF) && isNumber(f[1], 0xFFFF) &&
               (count == 3 || isNumber(f[3], 0xFF));
    }
    if (interface == "PXI") {
        return resourceClass == "INSTR" && (count == 1 || count == 2) &&
               std::all_of(f.begin(), f.end(),
                           [](const std::string& a) { return isNumber(a, 0xFFFF); });
    }
    return false;
}

// Splits "::a::b::c" into its fields; false when one is empty.
bool splitFields(std::string_view rest, std::vector<std::string>& fields) {
    while (!rest.empty()) {
        if (!rest.starts_with(separator)) return false;
        rest.remove_prefix(separator.size());
        const std::string_view field = rest.substr(0, rest.find(separator));
        if (field.empty()) return false;
        fields.emplace_back(field);
        rest.remove_prefix(field.size());
    }
    return true;
}

}  // namespace

ViStatus parseResourceName(std::string_view name, ResourceName& out) {
    out = ResourceName{};
    const auto* kind = std::find_if(
        interfaceKinds.begin(), interfaceKinds.end(),
        [name](const InterfaceKind& k) { return startsWithIgnoringCase(name, k.name); });
    if (kind == interfaceKinds.end()) return VI_ERROR_INV_RSRC_NAME;
    const std::string_view interface = kind->name;
    std::string_view rest = name.substr(interface.size());
    out.interfaceType = kind->type;

    std::string boardText;  // as it goes into the expanded name
    if (interface == "ASRL" && rest.starts_with('/')) {
        boardText = rest.substr(0, rest.find(separator));  // a device path
        rest.remove_prefix(boardText.size());
    } else if (interface != "LOOP") {
        const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
        const std::string_view number = rest.substr(0, digits);
        if (!number.empty() && !isNumber(number, 0xFFFF)) return VI_ERROR_INV_RSRC_NAME;
        unsigned board = 0;
        std::from_chars(number.data(), number.data() + number.size(), board);
        out.board = static_cast<ViUInt16>(board);
        boardText = std::to_string(board);
        rest.remove_prefix(digits);
    }

    // A LAN host may be an IPv6 address in brackets, which holds "::" itself.
    std::string hostField;
    if (interface == "TCPIP") {
        if (!rest.starts_with(separator)) return VI_ERROR_INV_RSRC_NAME;
        std::string_view afterHost = rest.substr(separator.size());
        const std::string_view hostStart = afterHost;
        if (!vxi11::takeLanHost(afterHost, out.host, out.port)) return VI_ERROR_INV_RSRC_NAME;
        hostField = hostStart.substr(0, hostStart.size() - afterHost.size());
        out.fields.push_back(hostField);
        rest = afterHost;
    }
    if (!splitFields(rest, out.fields)) return VI_ERROR_INV_RSRC_NAME;

    out.resourceClass = "INSTR";
    if (!out.fields.empty()) {
        const auto* known = std::find_if(
            resourceClasses.begin(), resourceClasses.end(),
            [&](std::string_view c) { return equalsIgnoringCase(c, out.fields.back()); });
        if (known != resourceClasses.end() && !(interface == "TCPIP" && out.fields.size() == 1)) {
            out.resourceClass = *known;
            out.fields.pop_back();
        }
    }
    if (!fieldsFit(interface, out.resourceClass, out.fields)) return VI_ERROR_INV_RSRC_NAME;

    if (interface == "TCPIP" && out.resourceClass == "SOCKET") {
        // The port is the SOCKET field; naming one in the host field too is ambiguous.
        if (out.port != 0 || !vxi11::parsePort(out.fields[1], out.port))
            return VI_ERROR_INV_RSRC_NAME;
    } else if (interface == "TCPIP" && out.fields.size() == 1) {
        out.fields.emplace_back("inst0");
    }

    out.expanded = std::string(interface) + boardText;
    for (const std::string& field : out.fields) out.expanded += "::" + field;
    out.expanded += "::" + out.resourceClass;
    return VI_SUCCESS;
}

}  // namespace qvisa
