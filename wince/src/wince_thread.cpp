// Threads on pthreads with a start gate for suspended creation.
//
// Thread object states: created (routine not started, waiting at the gate)
// -> running (resumed) -> ended (exit code stored, object signalled).
// Thread::mutex_ guards started_, tid_ and exit_code_; level_ is recorded
// under it too. The thread itself holds one reference to its object until
// its routine has returned, so the creator may close its handle at any time.

#include "wince/wince_thread.h"

#include "wince_object.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace wince {
namespace {

// nice values for the levels 0..7; level 3 is the process's normal 0.
constexpr int nice_of_level[8] = {-8, -6, -3, 0, 3, 6, 10, 19};

class Thread : public Kernel_object {
public:
    Thread(Thread_routine routine, void* parameter, size_t stack)
        : Kernel_object(true, false), routine_(routine), parameter_(parameter), stack_(stack) {}

    // For a thread not made here: already started, never waited on.
    explicit Thread(pid_t tid) : Kernel_object(true, false), started_(true), tid_(tid) {}

    static void* entry(void* self);
    void wait_for_tid();
    void resume();
    void set_level(int level);
    int level();
    uint32_t id();
    uint32_t exit_code();
    size_t stack() const { return stack_; }

private:
    Thread_routine routine_ = nullptr;
    void* parameter_ = nullptr;
    size_t stack_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    pid_t tid_ = 0;
    int level_ = priority_normal;
    uint32_t exit_code_ = still_active;
};

thread_local Thread* this_thread = nullptr;

// Owns the object of a thread not created here, signalled when it ends.
struct Foreign_thread {
    Thread* thread = nullptr;
    ~Foreign_thread() {
        if (thread) {
            thread->set();
            thread->release();
        }
    }
};
thread_local Foreign_thread foreign;

void* Thread::entry(void* self) {
    Thread* t = static_cast<Thread*>(self);
    this_thread = t;
    {
        std::unique_lock<std::mutex> lock(t->mutex_);
        t->tid_ = static_cast<pid_t>(syscall(SYS_gettid));
        t->changed_.notify_all();
        t->changed_.wait(lock, [t] { return t->started_; });
    }
    const uint32_t code = t->routine_(t->parameter_);
    {
        std::lock_guard<std::mutex> lock(t->mutex_);
        t->exit_code_ = code;
    }
    this_thread = nullptr;
    t->set();
    t->release();
    return nullptr;
}

void Thread::wait_for_tid() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return tid_ != 0; });
}

void Thread::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    changed_.notify_all();
}

void Thread::set_level(int level) {
    std::lock_guard<std::mutex> lock(mutex_);
    level_ = level;
    // Best effort: raising urgency needs the right to lower nice values.
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), nice_of_level[level]);
}

uint32_t Thread::id() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<uint32_t>(tid_);
}

int Thread::level() {
    std::lock_guard<std::mutex> lock(mutex_);
    return level_;
}

uint32_t Thread::exit_code() {
    std::lock_guard<std::mutex> lock(mutex_);
    return exit_code_;
}

Thread* as_thread(Handle handle) { return dynamic_cast<Thread*>(handle); }

}  // namespace

size_t effective_stack_size(uint32_t requested) {
    const size_t asked = requested == 0 ? default_stack_size : requested;
    return std::max({asked, stack_floor, static_cast<size_t>(PTHREAD_STACK_MIN)});
}

Handle create_thread(uint32_t stack_size, Thread_routine routine, void* parameter, bool suspended,
                     uint32_t* thread_id) {
    if (!routine) {
        set_last_error(EINVAL);
        return nullptr;
    }
    const size_t stack = effective_stack_size(stack_size);
    Thread* t = new Thread(routine, parameter, stack);
    t->add_ref();  // the thread's own reference, dropped when its routine returned
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_attr_setstacksize(&attr, stack);
    pthread_t id;
    if (rc == 0) {
        rc = pthread_create(&id, &attr, &Thread::entry, t);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        set_last_error(static_cast<uint32_t>(rc));
        t->release();
        t->release();
        return nullptr;
    }
    t->wait_for_tid();
    if (thread_id) {
        *thread_id = t->id();
    }
    if (!suspended) {
        t->resume();
    }
    return t;
}

bool resume_thread(Handle thread) {
    Thread* t = as_thread(thread);
    if (!t) {
        set_last_error(EINVAL);
        return false;
    }
    t->resume();
    return true;
}

Handle current_thread() {
    if (this_thread) {
        return this_thread;
    }
    if (!foreign.thread) {
        foreign.thread = new Thread(static_cast<pid_t>(syscall(SYS_gettid)));
    }
    return foreign.thread;
}

bool set_thread_priority(Handle thread, int level) {
    Thread* t = as_thread(thread);
    if (!t || level < priority_time_critical || level > priority_idle) {
        set_last_error(EINVAL);
        return false;
    }
    t->set_level(level);
    return true;
}

int get_thread_priority(Handle thread) {
    Thread* t = as_thread(thread);
    return t ? t->level() : priority_normal;
}

bool get_exit_code(Handle thread, uint32_t& code) {
    Thread* t = as_thread(thread);
    if (!t) {
        set_last_error(EINVAL);
        return false;
    }
    code = t->exit_code();
    return true;
}

size_t thread_stack_size(Handle thread) {
    Thread* t = as_thread(thread);
    return t ? t->stack() : 0;
}

}  // namespace wince
