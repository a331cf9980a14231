// One link to the instrument: a serial line, a VXI-11 link, a socket connection. A link
// has its own input (the parser's framing state and the message being received) and its
// own output queue, so that each client gets the answers to its own queries and nothing
// else; settings, status registers and mass memory are the instrument's, shared by all.
// A link's unread output goes with it.
//
// The output queue is bounded: while it holds unread responses of more than
// outputQueueBytes in all, or outputQueueResponses of them, a further response is
// discarded and -430 "Query DEADLOCKED" enters the error queue (a client that sends
// queries without reading their answers). A response is always taken into an empty
// queue, whatever its size.
//
// The links of one client may share a ClientMemory: their buffered input and queued
// output then stay within its limit together (input beyond it is an overrun, -363;
// output beyond it is dropped with -430).
//
// While another link holds the instrument's device lock, a message that ends on this
// link is refused: it is not run and its queries answer nothing (the client's read
// times out). So that the holder's status is not disturbed, the refusal enters -203
// "Command protected" in the error queue only when this link next has a message run.
#ifndef QVSIM_INSTRUMENT_LINK_H
#define QVSIM_INSTRUMENT_LINK_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "client_memory.h"
#include "device_lock.h"
#include "program_message.h"

namespace qvsim {

class Instrument;

class InstrumentLink {
public:
    static constexpr std::size_t outputQueueBytes = 1 << 20;
    static constexpr std::size_t outputQueueResponses = 1024;
    // The longest program message a link's input buffer holds; a longer one is
    // discarded with -363 "Input buffer overrun" when its end arrives, and a block
    // header that announces more than this is refused at once the same way (its data
    // are dropped up to the next terminator, so that a wrong header cannot make the
    // link deaf).
    static constexpr std::size_t inputBufferSize = 8 * 1024 * 1024;

    // The link must not outlive the instrument. `memory`, when given, is the room this
    // link shares with its client's other links.
    explicit InstrumentLink(Instrument& instrument, std::shared_ptr<ClientMemory> memory = {});
    // Gives back the device lock if this link holds it, and its room.
    ~InstrumentLink();
    InstrumentLink(const InstrumentLink&) = delete;
    InstrumentLink& operator=(const InstrumentLink&) = delete;

    // The number the instrument's device lock knows this link by.
    DeviceLock::Owner owner() const { return owner_; }

    // Bytes from the wire. A carriage return or line feed outside a quoted string or a
    // definite-length block ends a program message; `end` (the END indicator of a LAN
    // link) ends one too.
    void receive(std::span<const std::uint8_t> bytes, bool end = false);
    // The front's report that its line was quiet for a while before the bytes it hands
    // over next: a message left open inside a string or a block (an unbalanced quote, a
    // block shorter than its header said) then ends at the next terminator, so that the
    // link recovers; the message's fault enters the error queue.
    void quiet();

    // The oldest unread response message. False when there is none.
    bool takeResponse(std::vector<std::uint8_t>& response);
    // The same, waiting up to `timeout` for one.
    bool waitResponse(std::vector<std::uint8_t>& response, std::chrono::milliseconds timeout);
    bool responseWaiting();
    // Whether a message has begun and not yet ended.
    bool messageInProgress();
    // How many program messages have ended on this link so far.
    std::uint64_t messagesEnded();

    // Device clear of this link: its partial input and unread responses go; other links
    // and the instrument's state stay.
    void deviceClear();
    // The status byte, with MAV when this link has a response waiting.
    std::uint8_t statusByte();
    // The front's report that its client read with no response waiting and no query
    // pending: enters -420 "Query UNTERMINATED", as IEEE 488.2 has it.
    void readWithoutQuery();

private:
    void endOfMessage();
    void enqueue(std::vector<std::uint8_t> response);
    // Moves the oldest response out; the output lock is held and the queue not empty.
    void popResponse(std::vector<std::uint8_t>& response);

    // Room for one more input byte; false when the client's memory is used up.
    bool inputRoom();
    void releaseInput();

    Instrument& instrument_;
    const DeviceLock::Owner owner_ = DeviceLock::newOwner();
    std::shared_ptr<ClientMemory> memory_;

    std::mutex inputMutex_;
    MessageFramer framer_{inputBufferSize};
    std::vector<std::uint8_t> message_;
    std::size_t inputCharged_ = 0;  // of the client's memory, for message_
    bool overrun_ = false;
    std::uint64_t messagesEnded_ = 0;
    bool lockedOut_ = false;  // a message was refused for another link's lock

    std::mutex outputMutex_;
    std::condition_variable responded_;
    std::deque<std::vector<std::uint8_t>> responses_;
    std::size_t queuedBytes_ = 0;
};

}  // namespace qvsim

#endif  // QVSIM_INSTRUMENT_LINK_H
