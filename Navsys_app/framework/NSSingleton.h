#pragma once
// TSimpleSingleton<T>: the process-wide instance of T, made by the first
// call to instance() (a function-local static: the first call is safe from
// any thread) and destroyed at program exit, in reverse order of creation.
// T derives from TSimpleSingleton<T> and has a public default constructor;
// tests may build further instances of T beside the shared one.

namespace navsys {

template <class T>
class TSimpleSingleton {
public:
    static T& instance()
    {
        static T object;
        return object;
    }

    virtual ~TSimpleSingleton() = default;
    TSimpleSingleton(const TSimpleSingleton&) = delete;
    TSimpleSingleton& operator=(const TSimpleSingleton&) = delete;
    TSimpleSingleton(TSimpleSingleton&&) = delete;
    TSimpleSingleton& operator=(TSimpleSingleton&&) = delete;

protected:
    TSimpleSingleton() = default;
};

}  // namespace navsys
