#pragma once
// The channels between the conversion's thread and the thread of its check session: a queue
// behind one mutex and two condition variables, with a "sender closed" and a "receiver gone"
// flag. A bounded channel makes its sender wait while it is full; the unbounded one never does.
// A send fails once the receiver is gone; a receive answers nothing once the channel is empty
// and closed. Each channel has one sending thread and one receiving thread. A sender may hand
// over many messages at once (`send_all`: one lock and at most one wake-up for all of them),
// and a receive takes every message waiting at once (up to half a bounded channel's bound) into
// the receiver's hand, so that the receives after it, until the hand is empty, neither lock nor
// wait. The bound counts what the receiver holds in its hand too, until it comes back for more.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quorbel::lint {

// The messages a bounded channel holds by default: the pages waiting for the session.
inline constexpr std::size_t CHANNEL_CAPACITY = 64;

template <class T>
class Channel {
public:
    // `capacity` 0: no bound.
    explicit Channel(std::size_t capacity) : capacity_(capacity) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() = default;

    // Appends a message, waiting while the channel is full. False, the message dropped, when the
    // receiver is gone (also while waiting) or the sender has closed the channel.
    bool send(T message) {
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [this] { return has_room(); });
        if (gone_ || closed_) return false;
        const bool was_empty = queue_.empty();
        queue_.push_back(std::move(message));
        lock.unlock();
        if (was_empty) not_empty_.notify_one();
        return true;
    }

    // Appends every message of `messages` in order, as `send` does one, waiting while the channel
    // is full (a bounded channel that has room takes them all, even past its bound); `messages` is
    // left empty. False, the messages dropped, when the receiver is gone or the channel closed;
    // no messages: nothing done, true.
    bool send_all(std::vector<T>& messages) {
        if (messages.empty()) return true;
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [this] { return has_room(); });
        const bool taken = !gone_ && !closed_;
        const bool was_empty = queue_.empty();
        if (taken)
            for (T& message : messages) queue_.push_back(std::move(message));
        lock.unlock();
        messages.clear();
        if (taken && was_empty) not_empty_.notify_one();
        return taken;
    }

    // The first message, waiting for one; none once the channel is empty and closed.
    std::optional<T> receive() {
        if (hand_.empty()) {
            std::unique_lock lock(mutex_);
            if (in_hand_ != 0) {
                in_hand_ = 0;
                not_full_.notify_one();
            }
            not_empty_.wait(lock, [this] { return closed_ || !queue_.empty(); });
            if (queue_.empty()) return std::nullopt;
            if (capacity_ == 0 || queue_.size() <= capacity_ / 2) {
                hand_.swap(queue_);
            } else {
                // Half the bound at most, so that the sender still has room while the hand is
                // worked through and the receiver finds more waiting when it comes back.
                const auto end = queue_.begin() + static_cast<std::ptrdiff_t>(capacity_ / 2);
                hand_.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(end));
                queue_.erase(queue_.begin(), end);
            }
            in_hand_ = hand_.size();
        }
        T message = std::move(hand_.front());
        hand_.pop_front();
        return message;
    }

    // Every message waiting, in order, without waiting for more.
    std::vector<T> take_all() {
        std::vector<T> messages;
        {
            const std::lock_guard lock(mutex_);
            messages.reserve(hand_.size() + queue_.size());
            for (T& message : hand_) messages.push_back(std::move(message));
            for (T& message : queue_) messages.push_back(std::move(message));
            hand_.clear();
            queue_.clear();
            in_hand_ = 0;
        }
        not_full_.notify_all();
        return messages;
    }

    // The sender's end is dropped: no more messages; a receiver waiting is woken.
    void close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        not_empty_.notify_all();
    }

    // The receiver's end is dropped: every send, also one waiting, fails from now on.
    void leave() {
        {
            const std::lock_guard lock(mutex_);
            gone_ = true;
            queue_.clear();
        }
        hand_.clear();
        not_full_.notify_all();
    }

private:
    bool has_room() const { return gone_ || capacity_ == 0 || queue_.size() + in_hand_ < capacity_; }

    std::mutex mutex_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::deque<T> queue_;
    // The messages the receiver took with its last wait, which only its thread touches, and how
    // many they were (under the mutex, for the bound).
    std::deque<T> hand_;
    std::size_t in_hand_ = 0;
    std::size_t capacity_;
    bool closed_ = false;
    bool gone_ = false;
};

// A channel of at most CHANNEL_CAPACITY waiting messages.
template <class T>
class BoundedChannel final : public Channel<T> {
public:
    BoundedChannel() : Channel<T>(CHANNEL_CAPACITY) {}
};

// A channel without bound, which its receiver empties without waiting (`take_all`), or reads
// to its end (`receive`).
template <class T>
class UnboundedChannel final : public Channel<T> {
public:
    UnboundedChannel() : Channel<T>(0) {}
};

}  // namespace quorbel::lint
