// File transfer between the PC and the instrument's mass memory, in either direction.
// Trace and setup files already hold a definite-length block and travel as they are;
// every other file gets a block header on the way in and loses it on the way out, so
// that the PC holds the data bytes only.
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "definite_block.h"
#include "dvQV4200_internal.h"

namespace {

constexpr std::size_t nameRuleLastDot = 8;
constexpr std::size_t instrumentNameLength = 12;
constexpr std::size_t namePartSize = 256;
constexpr std::size_t replyTrailer = 2;  // bytes behind the block of "MMEM:DATA?"
constexpr ViByte commandEnd = '\r';
constexpr double storeWaitSeconds = 1.5;  // the instrument writes its memory meanwhile

// The instrument's 8.3 rule, applied to the instrument's file name: a name whose first
// dot comes after position 8 and which is longer than 12 characters is refused.
bool breaksNameRule(std::string_view name) {
    const std::size_t dot = name.find('.');
    return dot != std::string_view::npos && dot > nameRuleLastDot &&
           name.size() > instrumentNameLength;
}

// Trace and setup files: the letters TRC or CFG anywhere in the name, in any case.
bool carriesOwnHeader(const ViChar name[]) {
    return rt::FindPattern(name, 0, -1, "TRC", false, false) >= 0 ||
           rt::FindPattern(name, 0, -1, "CFG", false, false) >= 0;
}

// The upload of the PC file at pcPath as the instrument's file instrumentName (the
// path's last component).
ViStatus upload(ViSession vi, const ViChar instrumentName[], const ViChar pcPath[],
                ViBoolean overwrite) {
    if (dvQV4200_unsafeQuotedText(instrumentName)) return VI_ERROR_PARAMETER2;
    long size = 0;
    if (rt::GetFileInfo(pcPath, &size) == 0) return DVQV4200_ERROR_FILE_NOT_AVAILABLE;

    // Header, file and carriage return go out in one write from the transfer buffer;
    // a file that cannot fit is refused before any traffic.
    std::vector<ViByte> transfer(recordBufferSize);
    const std::span<char> head(reinterpret_cast<char*>(transfer.data()), transfer.size());
    if (size < 0 || size >= static_cast<long>(transfer.size())) {
        return DVQV4200_ERROR_FILE_CONTENT_INVALID;
    }
    const auto fileSize = static_cast<ViInt32>(size);
    int headLength = 0;
    if (carriesOwnHeader(instrumentName)) {
        headLength = rt::Fmt(head, "MMEM:DATA \"%s\",", instrumentName);
    } else {
        std::array<ViChar, 16> sizeText{};
        const int digits = rt::Fmt(sizeText, "%i[b4]", fileSize);
        headLength = rt::Fmt(head, "MMEM:DATA \"%s\", #%i[b2]%i[b4]", instrumentName,
                             static_cast<ViInt16>(digits), fileSize);
    }
    if (headLength < 0 ||
        static_cast<std::size_t>(headLength) + static_cast<std::size_t>(fileSize) + 1 >
            transfer.size()) {
        return DVQV4200_ERROR_FILE_CONTENT_INVALID;
    }
    const auto fileAt = static_cast<std::size_t>(headLength);
    // The file is read before the catalog step, so that an unreadable file never costs
    // the instrument's copy.
    const long read = rt::FileToArray(pcPath, std::span(transfer).subspan(fileAt, fileSize));
    if (read != fileSize) return VI_ERROR_INSTR_FILE_OPEN;
    transfer[fileAt + fileSize] = commandEnd;

    ViBoolean present = VI_FALSE;
    ViStatus status = dvQV4200_fileInCatalog(vi, instrumentName, &present);
    if (status < VI_SUCCESS) return status;
    if (present) {
        if (!overwrite) return DVQV4200_ERROR_FILENAME_USED;
        status = dvQV4200_printf(vi, "MMEM:DEL \"%s\"\r", instrumentName);
        if (status < VI_SUCCESS) return status;
    }
    status = dvQV4200_write(vi, std::span(transfer).first(fileAt + fileSize + 1));
    if (status < VI_SUCCESS) return status;
    dvQV4200_wait(vi, storeWaitSeconds);
    return dvQV4200_instrStatus(vi);
}

}  // namespace

ViStatus dvQV4200_downloadFile(ViSession vi, const ViChar instrumentName[], const ViChar pcPath[],
                               ViBoolean overwrite, bool traceRecord) {
    if (dvQV4200_unsafeQuotedText(instrumentName)) return VI_ERROR_PARAMETER2;
    std::array<ViChar, commandBufferSize> query{};
    if (rt::Fmt(query, "MMEM:DATA? \"%s\"\r", instrumentName) < 0) return VI_ERROR_PARAMETER2;

    ViBoolean present = VI_FALSE;
    ViStatus status = dvQV4200_fileInCatalog(vi, instrumentName, &present);
    if (status < VI_SUCCESS) return status;
    if (!present) return DVQV4200_ERROR_FILE_NOT_AVAILABLE;
    long size = 0;
    if (rt::GetFileInfo(pcPath, &size) != 0 && !overwrite) return DVQV4200_ERROR_FILENAME_USED;

    std::vector<ViByte> transfer(recordBufferSize);
    ViUInt32 count = 0;
    status = dvQV4200_readBlock(vi, transferBlockPlan, query.data(), transfer, &count);
    if (status < VI_SUCCESS) return status;

    // Only a whole block is written, and only its bytes: a cut or malformed reply
    // leaves the PC file as it was, and bytes behind the block never reach it.
    const auto received = std::span(transfer).first(std::min<std::size_t>(count, transfer.size()));
    const auto block = dvQV4200_definiteBlock(received, replyTrailer);
    if (!block) {
        dvQV4200_markLinkSuspect(vi);
        return DVQV4200_ERROR_FILE_CONTENT_INVALID;
    }
    const bool ownHeader = carriesOwnHeader(instrumentName);
    const std::size_t skip = ownHeader ? 0 : block->headerLength;
    const std::size_t end = block->headerLength + block->dataLength;
    // A trace or setup file is a block with its data: an empty one ("#10") holds none,
    // and a trace must be a record that decodes. Either is refused before the PC file
    // is touched.
    if (ownHeader && block->dataLength == 0) return DVQV4200_ERROR_FILE_CONTENT_INVALID;
    if (traceRecord &&
        dvQV4200_makeDataReadable(received.first(end), nullptr, nullptr, 0, nullptr) < VI_SUCCESS) {
        return DVQV4200_ERROR_FILE_CONTENT_INVALID;
    }
    // Without overwrite the file takes the name only if nothing has it when it is
    // complete: a file created there meanwhile stays.
    const int written = rt::ArrayToFile(pcPath, received.subspan(skip, end - skip),
                                        overwrite ? rt::Existing::Replace : rt::Existing::Keep);
    if (written == rt::ArrayToFileExists) return DVQV4200_ERROR_FILENAME_USED;
    if (written < 0) return VI_ERROR_INSTR_FILE_WRITE;
    return dvQV4200_instrStatus(vi);
}

ViStatus _VI_FUNC dvQV4200_fileTransfer(ViSession vi, ViChar fileName[], ViInt16 direction,
                                        ViBoolean overwrite) {
    if (dvQV4200_invalidViInt16Range(direction, DVQV4200_TRANSFER_UPLOAD,
                                     DVQV4200_TRANSFER_DOWNLOAD)) {
        return VI_ERROR_PARAMETER3;
    }
    if (dvQV4200_invalidViBooleanRange(overwrite)) return VI_ERROR_PARAMETER4;
    if (fileName == VI_NULL) return VI_ERROR_PARAMETER2;
    // The instrument's file is named by the last component of the PC path in both
    // directions (the instrument's memory has no directories), and the rule protects
    // that name. A bare name is the instrument's name and the PC file alike.
    const bool uploading = direction == DVQV4200_TRANSFER_UPLOAD;
    std::array<ViChar, namePartSize> namePart{};
    rt::SplitPath(fileName, namePart);
    if (breaksNameRule(namePart.data())) return VI_ERROR_PARAMETER2;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        return uploading ? upload(vi, namePart.data(), fileName, overwrite)
                         : dvQV4200_downloadFile(vi, namePart.data(), fileName, overwrite, false);
    });
}
