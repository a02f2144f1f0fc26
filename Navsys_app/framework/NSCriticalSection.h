#pragma once
// The application's lock: one recursive kernel critical section, and the
// scoped lock and try-lock over it.
//
// Invariants: the handle is valid from construction to destruction (null
// only afterwards, when every operation does nothing); the owning thread may
// enter again and leaves as often as it entered. Each owner's section guards
// only that owner's data.

namespace wince {
struct Critical_section;
}

namespace navsys {

class CCriticalSection {
public:
    CCriticalSection();
    virtual ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    CCriticalSection(CCriticalSection&&) = delete;
    CCriticalSection& operator=(CCriticalSection&&) = delete;

    void enter();
    void leave();
    // True when entered without waiting (also true without a handle).
    bool tryEnter();

private:
    wince::Critical_section* handle_;
};

// Enters on construction, leaves when the scope ends (also by an exception).
class CCriticalSectionLock {
public:
    explicit CCriticalSectionLock(CCriticalSection& section) : section_(&section) { section_->enter(); }
    explicit CCriticalSectionLock(CCriticalSection* section) : section_(section) { section_->enter(); }
    ~CCriticalSectionLock() { section_->leave(); }
    CCriticalSectionLock(const CCriticalSectionLock&) = delete;
    CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;
    CCriticalSectionLock(CCriticalSectionLock&&) = delete;
    CCriticalSectionLock& operator=(CCriticalSectionLock&&) = delete;

private:
    CCriticalSection* section_;
};

// Tries once on construction; leaves at the end only what it entered. Work
// that must not wait tests locked() and skips its turn.
class CCriticalSectionTryLock {
public:
    explicit CCriticalSectionTryLock(CCriticalSection& section) : section_(&section), locked_(false) { tryLock(); }
    explicit CCriticalSectionTryLock(CCriticalSection* section) : section_(section), locked_(false) { tryLock(); }
    ~CCriticalSectionTryLock()
    {
        if (locked_) {
            section_->leave();
        }
    }
    CCriticalSectionTryLock(const CCriticalSectionTryLock&) = delete;
    CCriticalSectionTryLock& operator=(const CCriticalSectionTryLock&) = delete;
    CCriticalSectionTryLock(CCriticalSectionTryLock&&) = delete;
    CCriticalSectionTryLock& operator=(CCriticalSectionTryLock&&) = delete;

    // Tries to enter when not yet entered; returns (and keeps) the outcome.
    bool tryLock()
    {
        if (!locked_) {
            locked_ = section_->tryEnter();
        }
        return locked_;
    }
    bool locked() const { return locked_; }

private:
    CCriticalSection* section_;
    bool locked_;
};

}  // namespace navsys
