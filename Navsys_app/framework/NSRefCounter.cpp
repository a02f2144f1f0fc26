#include "NSRefCounter.h"

#include "NSInterlocked.h"

namespace navsys {

CRefCounter::~CRefCounter() = default;

int CRefCounter::addRefInterlocked()
{
    return interlockedIncrement(&count_);
}

int CRefCounter::release()
{
    // Decide on the value the decrement returned, never on a second read:
    // exactly one releasing thread sees 0.
    const int count = interlockedDecrement(&count_);
    if (count <= 0)
        destroy();
    return count;
}

int CRefCounter::refCount() const
{
    return __atomic_load_n(&count_, __ATOMIC_ACQUIRE);
}

void CRefCounter::destroy()
{
    delete this;
}

}  // namespace navsys
