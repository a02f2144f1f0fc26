#pragma once
// Events and the handlers that receive them.
//
// An event's flags only grow. Flags, delay and post time are written by the
// creator before the event is posted and afterwards only on the thread that
// dispatches its queue; they are not atomic.
// A delayed event is pending until `delay` ms of tick count have passed since
// setDelay; the elapsed time is taken modulo 2^32, so the wrap of the 32-bit
// tick count neither fires it early nor holds it back.

#include "NSObject.h"

#include <cstdint>

namespace navsys {

class CEvent : public CObject {
    NS_DECLARE_CLASS(CEvent)

    // Delivery of the event stops (only a consumed keyboard event sets it).
    static constexpr std::uint32_t FLAG_HANDLED = 1;
    // State machines run transitions only for events that carry it.
    static constexpr std::uint32_t FLAG_FSM = 256;

    CEvent() = default;

    void setFlags(std::uint32_t bits) { flags_ |= bits; }
    // True when any of bits is set.
    bool testFlags(std::uint32_t bits) const { return (flags_ & bits) != 0; }
    std::uint32_t getFlags() const { return flags_; }

    // Starts the delay now (not at the post); re-arming overwrites both.
    void setDelay(std::uint32_t milliseconds);
    bool isDelayed() const { return delayed_; }
    // True while a delayed event is not yet due.
    bool isPending() const;
    std::uint32_t getDelay() const { return delay_; }
    // Tick count (64-bit, high word 0) at setDelay; 0 for an undelayed event.
    std::uint64_t getPostTime() const { return postTime_; }

private:
    std::uint32_t flags_ = 0;
    std::uint32_t delay_ = 0;
    std::uint64_t postTime_ = 0;
    // Separate from postTime_: a delay set when the tick count reads 0 is
    // still a delay.
    bool delayed_ = false;
};

class CEventHandler : public CObject {
    NS_DECLARE_CLASS(CEventHandler)

    // Receives one event. A handler that consumes it and wants later handlers
    // of the same delivery to skip it sets CEvent::FLAG_HANDLED.
    virtual void handle(const TObjRef<CEvent>& event) = 0;
};

// Base of event classes T (which derive from it) that the program posts as one
// shared instance. It has no record of its own; each T registers its own.
template <class T>
class TSingletoneEvent : public CEvent {
public:
    // The shared instance, made on the first call (thread-safe) and kept until
    // program exit. Posting it twice queues the same object twice.
    static TObjRef<T> instance()
    {
        static const TObjRef<T> shared(new T);
        return shared;
    }
};

}  // namespace navsys
