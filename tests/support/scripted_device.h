// A device for the LAN front whose answers the test chooses: it records every
// device_write as it arrived (bytes and END flag) and answers whole messages from a
// script, or hands out output the test queues, in parts if it likes.
#ifndef DVQV4200_TESTS_SUPPORT_SCRIPTED_DEVICE_H
#define DVQV4200_TESTS_SUPPORT_SCRIPTED_DEVICE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vxi11_front.h"

namespace qvtest {

class ScriptedDevice final : public qvsim::MessageDevice {
public:
    struct Write {
        std::string bytes;
        bool end;
        bool operator==(const Write&) const = default;
    };

    // When a message (the bytes up to a write with END) equals `command`, `response`
    // is queued.
    void on(std::string command, std::string response) {
        const std::lock_guard lock(mutex_);
        script_[std::move(command)] = std::move(response);
    }
    // Queues output now; `end` false for a part of a response that goes on later.
    void queue(std::string output, bool end = true) {
        const std::lock_guard lock(mutex_);
        outputs_.push_back({std::move(output), end});
        changed_.notify_all();
    }
    std::vector<Write> writes() const {
        const std::lock_guard lock(mutex_);
        return writes_;
    }
    // Every byte written, in order.
    std::string written() const {
        std::string all;
        for (const Write& w : writes()) all += w.bytes;
        return all;
    }
    int clears() const {
        const std::lock_guard lock(mutex_);
        return clears_;
    }
    // How many times the front has asked for output (each device_read that found
    // nothing waiting asks at least once).
    int waits() const {
        const std::lock_guard lock(mutex_);
        return waits_;
    }
    // Blocks until the front has asked for output at least `count` times.
    void awaitWaits(int count) const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waits_ >= count; });
    }
    void setStatusByte(std::uint8_t stb) {
        const std::lock_guard lock(mutex_);
        stb_ = stb;
    }

    void receive(std::span<const std::uint8_t> bytes, bool end) override {
        const std::lock_guard lock(mutex_);
        const std::string text(bytes.begin(), bytes.end());
        writes_.push_back({text, end});
        message_ += text;
        if (end) {
            if (const auto found = script_.find(message_); found != script_.end()) {
                outputs_.push_back({found->second, true});
            }
            message_.clear();
        }
        changed_.notify_all();
    }
    bool waitResponse(std::vector<std::uint8_t>& response,
                      std::chrono::milliseconds timeout) override {
        bool end = true;
        return waitOutput(response, end, timeout);
    }
    bool waitOutput(std::vector<std::uint8_t>& output, bool& end,
                    std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        ++waits_;
        changed_.notify_all();
        if (!changed_.wait_for(lock, timeout, [&] { return !outputs_.empty(); })) return false;
        output.assign(outputs_.front().bytes.begin(), outputs_.front().bytes.end());
        end = outputs_.front().end;
        outputs_.pop_front();
        return true;
    }
    void deviceClear() override {
        const std::lock_guard lock(mutex_);
        ++clears_;
        outputs_.clear();
        message_.clear();
    }
    std::uint8_t statusByte() override {
        const std::lock_guard lock(mutex_);
        return stb_;
    }

private:
    struct Output {
        std::string bytes;
        bool end;
    };
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, std::string> script_;
    std::deque<Output> outputs_;
    std::vector<Write> writes_;
    std::string message_;
    int clears_ = 0;
    int waits_ = 0;
    std::uint8_t stb_ = 0;
};

}  // namespace qvtest

#endif  // DVQV4200_TESTS_SUPPORT_SCRIPTED_DEVICE_H
