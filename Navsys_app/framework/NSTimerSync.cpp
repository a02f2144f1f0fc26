#include "NSTimerSync.h"

#include "NSString.h"
#include "NSThread.h"

namespace navsys {

CTimerSync::CTimerSync()
    : m_running(false), m_tickCount(0), m_period(0), m_priority(0), m_started(false), m_stopped(false) {}

CTimerSync::~CTimerSync() {
    m_running = false;
}

int CTimerSync::run() {
    m_running = true;
    // Own references: the events outlive every wait of this loop.
    const TRefPtr<CSysEvent> wakeUp = m_wakeUp;
    const TRefPtr<CSysEvent> runEvent = m_run;
    while (m_running && !m_stopped) {
        runEvent->wait();
        if (m_stopped)
            break;
        const int period = m_period.load();
        if (wakeUp->wait(static_cast<uint32_t>(period < 0 ? 0 : period)))
            continue;  // woken (pause or stop): no tick for this period
        const int count = m_tickCount++;
        onTimer(count);
    }
    return 0;
}

void CTimerSync::stop() {
    m_stopped = true;
    if (m_wakeUp.isValid())
        m_wakeUp->set();
    if (m_run.isValid())
        m_run->set();
}

void CTimerSync::setPeriod(int ms) {
    m_period = ms;
}

void CTimerSync::start() {
    // Marked before the thread exists, so a second start never makes a
    // second thread even when the first has not begun to run.
    if (m_started.exchange(true)) {
        if (m_run.isValid())
            m_run->set();
        return;
    }
    m_wakeUp = TRefPtr<CSysEvent>(CSysEvent::create(false, false));
    m_run = TRefPtr<CSysEvent>(CSysEvent::create(true, true));
    CThread::create(this, CString("TimerSync"), true, m_priority.load(), 0);
}

void CTimerSync::pause(bool paused) {
    if (!paused) {
        if (m_run.isValid())
            m_run->set();
        return;
    }
    // Reset first: a loop woken by the wake-up event must find the run
    // event already closed, or it would start one more period.
    if (m_run.isValid())
        m_run->reset();
    if (m_wakeUp.isValid())
        m_wakeUp->set();
}

void CTimerSync::setPriority(int priority) {
    m_priority = priority;
    if (m_running)
        setThreadPriority(priority);
}

}  // namespace navsys
