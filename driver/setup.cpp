// Instrument setups: saved to and recalled from a file in the instrument's memory, or a
// setup file on the PC that holds the instrument's "SYST:SET?" block as it came.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "definite_block.h"
#include "dvQV4200_internal.h"

namespace {

constexpr ViInt16 locationPc = DVQV4200_LOCATION_PC;
constexpr ViInt16 locationInstrument = DVQV4200_LOCATION_INSTRUMENT;
constexpr const char* setupExtension = ".CFG";
constexpr std::size_t replyTrailer = 2;    // bytes behind the block of "SYST:SET?"
constexpr double recallWaitSeconds = 1.5;  // the instrument settles into the recalled setup

// A setup file to recall starts "#4" and four length digits.
constexpr std::size_t recallProbeSize = 20;
constexpr std::size_t recallHeaderLength = 6;
// "SYST:SET ", the block, "\r" and the zero byte behind the text.
constexpr std::size_t recallCommandOverhead = 9 + 1 + 1;

ViStatus saveToInstrument(ViSession vi, const ViChar fileName[], ViBoolean overwrite) {
    ViBoolean present = VI_FALSE;
    ViStatus status = dvQV4200_fileInCatalog(vi, fileName, &present);
    if (status < VI_SUCCESS) return status;
    if (present) {
        if (!overwrite) return DVQV4200_ERROR_FILENAME_USED;
        status = dvQV4200_printf(vi, "MMEM:DEL \"%s\"\r", fileName);
        if (status < VI_SUCCESS) return status;
    }
    status = dvQV4200_printf(vi, "MMEM:STORE:STATE \"%s\"\r", fileName);
    if (status < VI_SUCCESS) return status;
    return dvQV4200_instrStatus(vi);
}

ViStatus saveToPc(ViSession vi, const ViChar fileName[], ViBoolean overwrite) {
    long size = 0;
    if (rt::GetFileInfo(fileName, &size) != 0 && !overwrite) return DVQV4200_ERROR_FILENAME_USED;

    std::vector<ViByte> data(recordBufferSize);
    ViUInt32 count = 0;
    ViStatus status = dvQV4200_readBlock(vi, setupBlockPlan, "SYST:SET?\r", data, &count);
    if (status < VI_SUCCESS) return status;

    // The file keeps the block, header included, and nothing behind it; a cut or
    // malformed reply writes nothing.
    const auto received = std::span(data).first(std::min<std::size_t>(count, data.size()));
    const auto block = dvQV4200_definiteBlock(received, replyTrailer);
    if (!block) {
        dvQV4200_markLinkSuspect(vi);
        return DVQV4200_ERROR_FILE_CONTENT_INVALID;
    }
    // An empty setup block holds no setup.
    if (block->dataLength == 0) return DVQV4200_ERROR_FILE_CONTENT_INVALID;
    const int written =
        rt::ArrayToFile(fileName, received.first(block->headerLength + block->dataLength),
                        overwrite ? rt::Existing::Replace : rt::Existing::Keep);
    if (written == rt::ArrayToFileExists) return DVQV4200_ERROR_FILENAME_USED;
    if (written < 0) return VI_ERROR_INSTR_FILE_WRITE;
    return dvQV4200_instrStatus(vi);
}

ViStatus recallFromInstrument(ViSession vi, const ViChar fileName[]) {
    ViBoolean present = VI_FALSE;
    ViStatus status = dvQV4200_fileInCatalog(vi, fileName, &present);
    if (status < VI_SUCCESS) return status;
    if (!present) return DVQV4200_ERROR_FILE_NOT_AVAILABLE;
    status = dvQV4200_printf(vi, "MMEM:LOAD:STATE \"%s\"\r", fileName);
    if (status < VI_SUCCESS) return status;
    dvQV4200_wait(vi, recallWaitSeconds);
    return dvQV4200_instrStatus(vi);
}

// L from the "#4dddd" header at the start of a setup file, or nothing.
std::optional<std::size_t> recallLength(std::span<const ViByte> header) {
    if (header.size() < recallHeaderLength || header[0] != '#' || header[1] != '4') {
        return std::nullopt;
    }
    std::size_t length = 0;
    for (const ViByte digit : header.subspan(2, recallHeaderLength - 2)) {
        if (digit < '0' || digit > '9') return std::nullopt;
        length = length * 10 + (digit - '0');
    }
    return length;
}

ViStatus recallFromPc(ViSession vi, const ViChar fileName[]) {
    long size = 0;
    if (rt::GetFileInfo(fileName, &size) == 0) return DVQV4200_ERROR_FILE_NOT_AVAILABLE;

    // The file is checked whole before the instrument sees a byte of it.
    std::vector<ViByte> data(recordBufferSize);
    const long probed = rt::FileToArray(fileName, std::span(data).first(recallProbeSize));
    if (probed < 0) return VI_ERROR_INSTR_FILE_OPEN;
    const auto length = recallLength(std::span(data).first(static_cast<std::size_t>(probed)));
    if (!length || *length + recallHeaderLength + recallCommandOverhead > setupCommandBufferSize) {
        return DVQV4200_ERROR_FILE_CONTENT_INVALID;
    }
    const std::size_t blockSize = *length + recallHeaderLength;
    const long read = rt::FileToArray(fileName, std::span(data).first(blockSize));
    if (read < 0) return VI_ERROR_INSTR_FILE_OPEN;
    if (static_cast<std::size_t>(read) != blockSize) return DVQV4200_ERROR_FILE_CONTENT_INVALID;

    // The setup data are raw bytes, zeros included: the count written is the count
    // formatted, not the text's length.
    std::vector<ViChar> command(setupCommandBufferSize);
    if (rt::Fmt(std::span(command), "%s<SYST:SET %s[t-w*q]\r", static_cast<int>(blockSize),
                data.data()) < 0) {
        return DVQV4200_ERROR_FILE_CONTENT_INVALID;
    }
    ViStatus status = dvQV4200_write(vi, std::span(reinterpret_cast<const ViByte*>(command.data()),
                                                   static_cast<std::size_t>(rt::NumFmtdBytes())));
    if (status < VI_SUCCESS) return status;
    dvQV4200_wait(vi, recallWaitSeconds);
    return dvQV4200_instrStatus(vi);
}

}  // namespace

ViStatus _VI_FUNC dvQV4200_saveSetup(ViSession vi, ViBoolean operation, ViInt16 location,
                                     ViChar fileName[], ViBoolean overwrite) {
    if (dvQV4200_invalidViBooleanRange(operation)) return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidViInt16Range(location, locationPc, locationInstrument)) {
        return VI_ERROR_PARAMETER3;
    }
    if (dvQV4200_invalidViBooleanRange(overwrite)) return VI_ERROR_PARAMETER5;
    if (fileName == VI_NULL || dvQV4200_invalidFilename(fileName, location, setupExtension)) {
        return VI_ERROR_PARAMETER4;
    }
    if (location == locationInstrument && dvQV4200_unsafeQuotedText(fileName)) {
        return VI_ERROR_PARAMETER4;
    }

    return dvQV4200_call(vi, [&]() -> ViStatus {
        if (operation == DVQV4200_SETUP_SAVE) {
            return location == locationInstrument ? saveToInstrument(vi, fileName, overwrite)
                                                  : saveToPc(vi, fileName, overwrite);
        }
        return location == locationInstrument ? recallFromInstrument(vi, fileName)
                                              : recallFromPc(vi, fileName);
    });
}
