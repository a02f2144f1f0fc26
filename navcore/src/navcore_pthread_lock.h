#pragma once
// Scoped lock over a raw pthread mutex. The allocator's own locks are raw
// mutexes set up at compile time, so they work for the first and the last
// allocation of the process, when no engine lock object may exist yet.

#include <pthread.h>

namespace navcore {

class Pthread_mutex_lock {
public:
    explicit Pthread_mutex_lock(pthread_mutex_t& mutex) : mutex_(mutex) { pthread_mutex_lock(&mutex_); }
    ~Pthread_mutex_lock() { pthread_mutex_unlock(&mutex_); }
    Pthread_mutex_lock(const Pthread_mutex_lock&) = delete;
    Pthread_mutex_lock& operator=(const Pthread_mutex_lock&) = delete;
    Pthread_mutex_lock(Pthread_mutex_lock&&) = delete;
    Pthread_mutex_lock& operator=(Pthread_mutex_lock&&) = delete;

private:
    pthread_mutex_t& mutex_;
};

}  // namespace navcore
