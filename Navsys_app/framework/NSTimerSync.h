#pragma once
// CTimerSync: a periodic tick on a thread of its own ("TimerSync").
//
// States: not started (no thread, no events) -> started (the thread loops)
// -> paused (the run event is reset; the loop blocks before its next wait)
// and back through pause(false) or start(). stop(), called by the thread
// object's stop request, ends the loop for good.
// start, pause, setPriority and setPeriod run on the drawing thread; onTimer
// runs on the timer thread, which alone touches the tick count. The events
// are made once, before the thread exists, and never replaced while it runs.
// The thread object holds a reference to the body, so a running timer keeps
// its object alive.

#include "NSRefCounter.h"
#include "NSThreadProc.h"

#include <atomic>
#include <cstdint>

namespace navsys {

class CTimerSync : public CThreadProc {
public:
    CTimerSync();
    ~CTimerSync() override;
    CTimerSync(const CTimerSync&) = delete;
    CTimerSync& operator=(const CTimerSync&) = delete;
    CTimerSync(CTimerSync&&) = delete;
    CTimerSync& operator=(CTimerSync&&) = delete;

    int run() override;
    // Ends the loop: the thread returns after the tick in progress.
    void stop() override;
    // The tick handler, on the timer thread; count is 0 for the first tick.
    virtual void onTimer(int count) = 0;

    // Time between the end of one tick and the next, read at every wait.
    void setPeriod(int ms);
    // First call: makes the events and the thread. Later calls only resume.
    void start();
    // True cuts the current period short without a tick and blocks the loop;
    // false resumes, the next tick one full period later.
    void pause(bool paused);
    // -4..3; applied at once to a running thread, else at start.
    void setPriority(int priority);

    bool isRunning() const { return m_running.load(); }
    int priority() const { return m_priority.load(); }

private:
    std::atomic<bool> m_running;
    int m_tickCount;
    std::atomic<int> m_period;
    TRefPtr<CSysEvent> m_wakeUp;
    TRefPtr<CSysEvent> m_run;
    std::atomic<int> m_priority;
    std::atomic<bool> m_started;
    std::atomic<bool> m_stopped;
};

}  // namespace navsys
