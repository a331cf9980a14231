// The scripted instrument. A serial link is a pseudo-terminal: the session opens the
// slave side ("ASRL/dev/pts/N::INSTR"), and a thread on the master side records every
// byte and answers by the rules. A loop link is an in-process peer of the VISA layer
// ("LOOP::scripted-N::INSTR") whose replies end with the END indicator. A VXI-11 link
// is the simulator's LAN front serving the script as its device; a socket link a TCP
// listener on loopback whose connection the master side's thread serves as it serves
// the terminal. All split what arrives into commands at each "\r".
#include "scripted_instrument.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <sys/socket.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include <gtest/gtest.h>

#include <qvisa_ext.h>

#if __has_include("vxi11_front.h")
#include "vxi11_front.h"
#define QVTEST_HAVE_VXI11 1
#endif

namespace qvtest {

namespace {

// Set on the entries dispatchTrace stores for buffer calls, so that one list can hold both kinds:
// a buffer record with r->attr 3 is kept as 0x80000003 and cannot be taken for attribute 3.
constexpr ViAttr bufferMark = 0x80000000u;

struct Rule {
    std::string command;
    std::string reply;
    // Matches left before the rule is spent. With 2, the first match counts down to 1 and the
    // second to 0, which sets `spent`; a rule that starts at 0 skips the countdown and stays
    // active.
    int remaining;  // 0: forever
    bool prefix;
    bool spent = false;
};

bool sameResource(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, and a plain char
               // can be negative, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The instrument's state; the callbacks of the layer reach it through a plain pointer.
struct Scripted {
    Link link = Link::Serial;
    std::string resource;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::string written;
    std::string line;  // bytes since the last "\r"
    std::vector<Rule> rules;
    std::vector<AttributeChange> attributes;
    std::set<ViSession> sessions;   // opened on this instrument's resource
    std::vector<ViSession> opened;  // by open(): rm, vi, rm, vi, ...
    bool stopping = false;
    bool hungUp = false;
    std::vector<std::string> onNextCommand;  // sent when the next command is complete

    // Serial link.
    int master = -1;
    // waitUntilSent also uses it to ask how many bytes are readable on the slave side.
    int slave = -1;  // held so that the master sees no hang-up between sessions
    // A pipe that gets the serial thread out of its endless poll(): poke() writes to [1], serve()
    // polls [0]. Both stay -1 on a loop link.
    int wake[2] = {-1, -1};
    std::string outgoing;
    std::thread thread;

    // Socket link: the listener (the connection is `master`).
    int listener = -1;

    // Loop link.
    std::string peerName;
    std::deque<std::string> replies;  // each one ends with END, but see partial
    std::deque<bool> partial;         // per reply: a part, which ends without END
    // How much of replies.front() has been read already; it goes back to 0 whenever that reply is
    // removed.
    std::size_t replyPos = 0;
    ViStatus failNext = VI_SUCCESS;
    int clears = 0;

    // With `lock` held: records bytes and answers each completed command.
    void received(std::string_view bytes) {
        written += bytes;
        for (const char c : bytes) {
            line += c;
            if (c != '\r') continue;
            for (const std::string& held : onNextCommand) queue(held);
            onNextCommand.clear();
            answer(line);
            line.clear();
        }
        changed.notify_all();
    }

    void answer(const std::string& command) {
        for (Rule& rule : rules) {
            if (rule.spent) continue;
            const bool match =
                rule.prefix ? command.starts_with(rule.command) : command == rule.command;
            if (!match) continue;
            if (rule.remaining > 0 && --rule.remaining == 0) rule.spent = true;
            queueReply(rule.reply);
            return;
        }
        // Like the instrument, it answers two operation-complete queries in one
        // message (the driver's resynchronisation) unless a rule says otherwise.
        if (command == "*OPC?;*OPC?\r") queueReply("1;1\r");
    }

    // With `lock` held: a reply by the script (a socket link sends a line feed behind).
    void queueReply(const std::string& bytes) {
        if (link == Link::Socket && !bytes.empty() && !bytes.ends_with('\n')) {
            queue(bytes + "\n");
        } else {
            queue(bytes);
        }
    }

    // With `lock` held.
    void queue(const std::string& bytes, bool part = false) {
        if (bytes.empty()) return;
        if (link == Link::Loop || link == Link::Vxi11) {
            replies.push_back(bytes);
            partial.push_back(part);
            changed.notify_all();
        } else {
            outgoing += bytes;
            poke();
        }
    }

    void poke() const {
        if (wake[1] < 0) return;
        const char b = 1;
        // The result does not matter: the pipe is non-blocking, and a write refused because it is
        // full means that unread wake-up bytes are already there.
        [[maybe_unused]] const ssize_t n = ::write(wake[1], &b, 1);
    }

    void serve();        // the master side's thread
    void serveSocket();  // the socket's thread: accepts, then serves each connection
};

// The trace extension has one observer for the process: it hands each record to the
// instruments alive at the time.
std::mutex liveLock;
std::vector<Scripted*>& liveInstruments() {
    static std::vector<Scripted*> live;
    return live;
}

// Takes liveLock first and then each instrument's lock. Code that holds an instrument's lock must
// therefore not take liveLock, nor make a VISA call that could emit a trace record.
void dispatchTrace(void*, const qvisaTraceRecord* r) {
    const std::lock_guard guard(liveLock);
    for (Scripted* s : liveInstruments()) {
        const std::lock_guard g(s->lock);
        switch (r->event) {
            case QVISA_TRACE_OPEN:
                // Negative VISA statuses are errors; positive ones are completions with a warning,
                // so those sessions are tracked too. The name is taken with its length from
                // `count`.
                if (r->status >= VI_SUCCESS && r->data &&
                    sameResource(std::string_view(reinterpret_cast<const char*>(r->data), r->count),
                                 s->resource))
                    s->sessions.insert(r->vi);
                break;
            case QVISA_TRACE_CLOSE:
                s->sessions.erase(r->vi);
                break;
            case QVISA_TRACE_SET_ATTR:
                if (s->sessions.contains(r->vi))
                    s->attributes.push_back({r->vi, r->attr, r->value, r->status});
                break;
            case QVISA_TRACE_SET_BUF:
                if (s->sessions.contains(r->vi))
                    s->attributes.push_back({r->vi, r->attr | bufferMark, r->value, r->status});
                break;
            default:
                break;
        }
    }
}

std::atomic<unsigned> loopCounter{0};

ViStatus loopWrite(void* context, const ViByte* bytes, ViUInt32 count, ViBoolean) {
    auto* s = static_cast<Scripted*>(context);
    const std::lock_guard guard(s->lock);
    // Checked before failNext, so a lost connection leaves a scripted failure armed.
    if (s->stopping || s->hungUp) return VI_ERROR_CONN_LOST;
    // Fails one write only. The bytes of that write are neither recorded nor answered.
    if (s->failNext != VI_SUCCESS) {
        const ViStatus status = s->failNext;
        s->failNext = VI_SUCCESS;
        return status;
    }
    // Replies are queued under the same lock before the write returns, so a read that follows
    // finds them without waiting.
    s->received(std::string_view(reinterpret_cast<const char*>(bytes), count));
    return VI_SUCCESS;
}

ViStatus loopRead(void* context, ViByte* buf, ViUInt32 max, ViUInt32* count, ViBoolean* end,
                  ViUInt32 timeoutMs) {
    auto* s = static_cast<Scripted*>(context);
    std::unique_lock guard(s->lock);
    *count = 0;
    *end = VI_FALSE;
    const auto ready = [s] { return !s->replies.empty() || s->stopping || s->hungUp; };
    if (timeoutMs == VI_TMO_INFINITE) {
        s->changed.wait(guard, ready);
    } else if (!s->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) {
        return VI_ERROR_TMO;
    }
    if (s->stopping || s->hungUp) return VI_ERROR_CONN_LOST;
    const std::string& reply = s->replies.front();
    const std::size_t n = std::min<std::size_t>(max, reply.size() - s->replyPos);
    std::memcpy(buf, reply.data() + s->replyPos, n);
    s->replyPos += n;
    *count = static_cast<ViUInt32>(n);
    if (s->replyPos == reply.size()) {
        *end = s->partial.front() ? VI_FALSE : VI_TRUE;
        s->replies.pop_front();
        s->partial.pop_front();
        s->replyPos = 0;
    }
    return VI_SUCCESS;
}

ViStatus loopClear(void* context) {
    auto* s = static_cast<Scripted*>(context);
    const std::lock_guard guard(s->lock);
    s->replies.clear();
    s->partial.clear();
    s->replyPos = 0;
    ++s->clears;
    return VI_SUCCESS;
}

void makeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return;
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

void Scripted::serve() {
    std::array<char, 4096> buffer;
    for (;;) {
        bool wantOut = false;
        {
            const std::lock_guard guard(lock);
            if (stopping || hungUp) return;
            wantOut = !outgoing.empty();
        }
        pollfd fds[2] = {{master, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0},
                         {wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents & POLLIN) {
            while (::read(wake[0], buffer.data(), buffer.size()) > 0) {
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(master, buffer.data(), buffer.size());
            if (n > 0) {
                const std::lock_guard guard(lock);
                received(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            } else if (link == Link::Socket && (n == 0 || errno != EAGAIN)) {
                return;  // the session closed its connection
            }
        }
        if (fds[0].revents & POLLOUT) {
            const std::lock_guard guard(lock);
            const ssize_t n = ::write(master, outgoing.data(), outgoing.size());
            if (n > 0) {
                outgoing.erase(0, static_cast<std::size_t>(n));
                changed.notify_all();
            }
        }
        if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN)) {
            // No slave side open (cannot happen while `slave` is held); do not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void Scripted::serveSocket() {
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        {
            const std::lock_guard guard(lock);
            if (stopping || hungUp) return;
        }
        if (fds[1].revents & POLLIN) {
            char drop[64];
            while (::read(wake[0], drop, sizeof drop) > 0) {
            }
        }
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        {
            const std::lock_guard guard(lock);
            master = fd;
            outgoing.clear();
            line.clear();
        }
        serve();
        const std::lock_guard guard(lock);
        ::close(master);
        master = -1;
        if (stopping || hungUp) return;
    }
}

#ifdef QVTEST_HAVE_VXI11
// The script as the device of the simulator's LAN front: every link it opens shares
// the script's input and replies.
class ScriptedLanDevice final : public qvsim::MessageDevice {
public:
    explicit ScriptedLanDevice(Scripted& s) : s_(s) {}
    void receive(std::span<const std::uint8_t> bytes, bool) override {
        const std::lock_guard guard(s_.lock);
        if (s_.stopping || s_.hungUp) return;
        s_.received(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    bool waitResponse(std::vector<std::uint8_t>& response,
                      std::chrono::milliseconds timeout) override {
        bool end = true;
        return waitOutput(response, end, timeout);
    }
    bool waitOutput(std::vector<std::uint8_t>& response, bool& end,
                    std::chrono::milliseconds timeout) override {
        std::unique_lock guard(s_.lock);
        if (!s_.changed.wait_for(
                guard, timeout, [this] { return !s_.replies.empty() || s_.stopping || s_.hungUp; }))
            return false;
        if (s_.replies.empty()) return false;
        const std::string& reply = s_.replies.front();
        response.assign(reply.begin(), reply.end());
        end = !s_.partial.front();
        s_.replies.pop_front();
        s_.partial.pop_front();
        return true;
    }
    void deviceClear() override {
        const std::lock_guard guard(s_.lock);
        s_.replies.clear();
        s_.partial.clear();
        s_.line.clear();
        ++s_.clears;
    }
    // The message-available bit (0x10) while a reply waits.
    std::uint8_t statusByte() override {
        const std::lock_guard guard(s_.lock);
        return s_.replies.empty() ? 0 : 0x10;
    }

private:
    Scripted& s_;
};
#endif

struct ScriptedInstrument::State : Scripted {
#ifdef QVTEST_HAVE_VXI11
    std::unique_ptr<ScriptedLanDevice> lanDevice;
    std::unique_ptr<qvsim::Vxi11Front> lanFront;
#endif
};

bool hasVxi11Link() {
#ifdef QVTEST_HAVE_VXI11
    return true;
#else
    return false;
#endif
}

ScriptedInstrument::ScriptedInstrument(Link link) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.link = link;
    if (link == Link::Serial) {
        termios raw{};
        ::cfmakeraw(&raw);
        char name[128] = {};
        if (::openpty(&s.master, &s.slave, name, &raw, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return;
        }
        makeRaw(s.master);
        ::fcntl(s.master, F_SETFD, FD_CLOEXEC);
        ::fcntl(s.slave, F_SETFD, FD_CLOEXEC);
        ::fcntl(s.master, F_SETFL, ::fcntl(s.master, F_GETFL) | O_NONBLOCK);
        if (::pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            ADD_FAILURE() << "pipe2: " << std::strerror(errno);
            return;
        }
        s.resource = std::string("ASRL") + name + "::INSTR";
        s.thread = std::thread([&s] { s.serve(); });
    } else if (link == Link::Socket) {
        s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (s.listener < 0 ||
            ::bind(s.listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(s.listener, 4) != 0 ||
            ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            ADD_FAILURE() << "cannot listen on loopback: " << std::strerror(errno);
            return;
        }
        s.resource = "TCPIP::127.0.0.1::" + std::to_string(ntohs(address.sin_port)) + "::SOCKET";
        s.thread = std::thread([&s] { s.serveSocket(); });
    } else if (link == Link::Vxi11) {
#ifdef QVTEST_HAVE_VXI11
        s.lanDevice = std::make_unique<ScriptedLanDevice>(s);
        s.lanFront = std::make_unique<qvsim::Vxi11Front>(*s.lanDevice, qvsim::Vxi11Options{});
        s.resource = s.lanFront->resource();
#else
        ADD_FAILURE() << "this build has no VXI-11 front for the scripted instrument";
#endif
    } else {
        s.peerName = "scripted-" + std::to_string(++loopCounter);
        s.resource = "LOOP::" + s.peerName + "::INSTR";
        const qvisaLoopPeer peer{&s, &loopWrite, &loopRead, &loopClear};
        if (qvisaRegisterLoopPeer(s.peerName.c_str(), &peer) != VI_SUCCESS)
            ADD_FAILURE() << "cannot register the loop peer " << s.peerName;
    }
    {
        const std::lock_guard guard(liveLock);
        liveInstruments().push_back(&s);
    }
    qvisaSetTrace(&dispatchTrace, nullptr);
}

ScriptedInstrument::~ScriptedInstrument() {
    State& s = *state_;
    {
        const std::lock_guard guard(s.lock);
        s.stopping = true;
        s.changed.notify_all();
    }
    s.poke();
    // The sessions of open(), a manager closing its own with it.
    for (const ViSession vi : s.opened) viClose(vi);
#ifdef QVTEST_HAVE_VXI11
    if (s.lanFront) s.lanFront->stop();
#endif
    if (s.link == Link::Loop) qvisaRegisterLoopPeer(s.peerName.c_str(), nullptr);
    if (s.thread.joinable()) s.thread.join();
    for (const int fd : {s.master, s.slave, s.wake[0], s.wake[1], s.listener})
        if (fd >= 0) ::close(fd);
    const std::lock_guard guard(liveLock);
    auto& live = liveInstruments();
    live.erase(std::remove(live.begin(), live.end(), &s), live.end());
}

Link ScriptedInstrument::link() const {
    return state_->link;
}

const std::string& ScriptedInstrument::resource() const {
    return state_->resource;
}

void ScriptedInstrument::on(std::string command, std::string reply, int times) {
    const std::lock_guard guard(state_->lock);
    state_->rules.push_back({std::move(command), std::move(reply), times, false});
}

void ScriptedInstrument::clearRules() {
    const std::lock_guard guard(state_->lock);
    state_->rules.clear();
}

void ScriptedInstrument::onPrefix(std::string prefix, std::string reply, int times) {
    const std::lock_guard guard(state_->lock);
    state_->rules.push_back({std::move(prefix), std::move(reply), times, true});
}

// Queues bytes without a command having arrived. On a loop link each call makes one reply with its
// own END.
void ScriptedInstrument::send(std::string bytes) {
    const std::lock_guard guard(state_->lock);
    state_->queue(bytes);
}

void ScriptedInstrument::sendOnNextCommand(std::string bytes) {
    const std::lock_guard guard(state_->lock);
    state_->onNextCommand.push_back(std::move(bytes));
}

void ScriptedInstrument::sendPart(std::string bytes) {
    const std::lock_guard guard(state_->lock);
    state_->queue(bytes, true);
}

// Only loopWrite looks at this value, so it has no effect on a serial link.
void ScriptedInstrument::failNextWrite(ViStatus status) {
    const std::lock_guard guard(state_->lock);
    state_->failNext = status;
}

void ScriptedInstrument::hangUp() {
    State& s = *state_;
    {
        const std::lock_guard guard(s.lock);
        s.hungUp = true;
        s.changed.notify_all();
    }
#ifdef QVTEST_HAVE_VXI11
    if (s.link == Link::Vxi11 && s.lanFront) s.lanFront->stop();
#endif
    if (s.link != Link::Serial && s.link != Link::Socket) return;
    s.poke();
    if (s.thread.joinable()) s.thread.join();
    for (int* fd : {&s.master, &s.slave}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

int ScriptedInstrument::clears() const {
    const std::lock_guard guard(state_->lock);
    return state_->clears;
}

std::string ScriptedInstrument::written() const {
    const std::lock_guard guard(state_->lock);
    return state_->written;
}

void ScriptedInstrument::clearWritten() {
    const std::lock_guard guard(state_->lock);
    state_->written.clear();
}

// Looks at the end of everything recorded since the last clearWritten(). It returns at once if the
// tail is already there, and bytes that arrive after the tail make it no longer match.
bool ScriptedInstrument::waitForWritten(std::string_view tail,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock guard(state_->lock);
    return state_->changed.wait_for(guard, timeout,
                                    [&] { return state_->written.ends_with(tail); });
}

bool ScriptedInstrument::waitUntilSent(std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    State& s = *state_;
    std::unique_lock guard(s.lock);
    if (!s.changed.wait_until(guard, until, [&] { return s.outgoing.empty(); })) return false;
    if (s.link == Link::Socket) {
        // Sent once the session's side has taken it all (nothing left unacknowledged).
        for (;;) {
            int unsent = 0;
            if (s.master < 0 || ::ioctl(s.master, SIOCOUTQ, &unsent) != 0 || unsent == 0)
                return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            guard.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            guard.lock();
        }
    }
    if (s.link != Link::Serial) return true;
    // The terminal passes what the master side wrote on to the slave's input a moment
    // later (the kernel's flip buffer): the bytes count as sent once they are readable.
    for (;;) {
        int pending = 0;
        if (::ioctl(s.slave, FIONREAD, &pending) == 0 && pending > 0) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        guard.lock();
    }
}

std::vector<AttributeChange> ScriptedInstrument::attributes() const {
    const std::lock_guard guard(state_->lock);
    return state_->attributes;
}

void ScriptedInstrument::clearAttributes() {
    const std::lock_guard guard(state_->lock);
    state_->attributes.clear();
}

ViSession ScriptedInstrument::open() {
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    if (const ViStatus status = viOpenDefaultRM(&rm); status < VI_SUCCESS) {
        ADD_FAILURE() << "viOpenDefaultRM: " << status;
        return VI_NULL;
    }
    // Stored before viOpen, so the manager is closed by the destructor even when opening the
    // instrument fails.
    state_->opened.push_back(rm);
    if (const ViStatus status = viOpen(rm, resource().c_str(), VI_NULL, 0, &vi);
        status < VI_SUCCESS) {
        ADD_FAILURE() << "viOpen " << resource() << ": " << status;
        return VI_NULL;
    }
    struct Setting {
        ViAttr attribute;
        ViAttrState value;
    };
    // Character 13 is "\r", the same byte that ends a command: with VI_ASRL_END_TERMCHAR a serial
    // read stops there. A loop link skips this table because its replies carry END.
    constexpr Setting serialLine[] = {
        {VI_ATTR_ASRL_BAUD, 115200},
        {VI_ATTR_ASRL_DATA_BITS, 8},
        {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE},
        {VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE},
        {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_RTS_CTS},
        {VI_ATTR_TERMCHAR, 13},
        {VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR},
        {VI_ATTR_ASRL_END_OUT, VI_ASRL_END_NONE},
    };
    constexpr Setting everyLink[] = {
        {VI_ATTR_TERMCHAR_EN, VI_FALSE},
        {VI_ATTR_TMO_VALUE, 4000},
        {VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS},
        {VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS},
    };
    const auto apply = [vi](std::span<const Setting> settings) {
        for (const Setting& s : settings) {
            const ViStatus status = viSetAttribute(vi, s.attribute, s.value);
            // A refused setting marks the test as failed, but the remaining ones are still applied
            // and the session is returned.
            if (status < VI_SUCCESS)
                ADD_FAILURE() << "viSetAttribute 0x" << std::hex << s.attribute << ": " << status;
        }
    };
    if (link() == Link::Serial) {
        apply(serialLine);
        viSetBuf(vi, VI_ASRL_IN_BUF | VI_ASRL_OUT_BUF, 5000);
    }
    apply(everyLink);
    viSetBuf(vi, VI_READ_BUF | VI_WRITE_BUF, 4000);
    // The settings above were traced like any others. Dropping them lets a test see only its own
    // changes; a second open() likewise discards what was recorded for the first.
    clearAttributes();
    clearWritten();
    return vi;
}

}  // namespace qvtest
