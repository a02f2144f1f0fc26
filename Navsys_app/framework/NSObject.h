#pragma once
// Root of the application's registered classes and the counted reference that
// casts through the class registry.
//
// A registered class declares NS_DECLARE_CLASS(CName) in its body and, in one
// source file, NS_IMPLEMENT_CLASS(CName, "navsys.kind.name", CBase) (or the
// ABSTRACT / RANKED forms). Its castTo answers for its own record and then
// asks its base, so a cast succeeds exactly along the compiled chain of
// registered bases.

#include "NSClassRegistry.h"
#include "NSRefCounter.h"

#include <type_traits>

namespace navsys {

class CObject : public virtual CRefCounter {
public:
    using NSThisClass = CObject;
    static const CClassInfo* classInfo() { return &s_classInfo; }

    // The record of the most derived registered class.
    virtual const CClassInfo* getClassInfo() const;
    // The object adjusted to the class of info, or null when it is not one.
    virtual void* castTo(const CClassInfo* info);

    bool isKindOf(const CClassInfo* info) const;
    bool isKindOf(const char* name) const;
    bool isA(const CClassInfo* info) const;
    bool isA(const char* name) const;
    bool isSameClass(const CObject* other) const;
    const char* getClassName() const;

protected:
    CObject() = default;
    // Final release: through the class record's destroy function.
    void destroy() override;

private:
    static const CClassInfo s_classInfo;
};

namespace detail {

template <class C>
CObject* createInstance()
{
    return new C();
}

template <class C>
void destroyInstance(CObject* object)
{
    C* typed = object ? static_cast<C*>(object->castTo(C::classInfo())) : nullptr;
    delete static_cast<CRefCounter*>(typed);
}

}  // namespace detail

// Polymorphic base of every TObjRef, so that any reference can be handed to
// the casting constructor of a reference to another class.
class CObjRefBase : public CRefBase {
public:
    virtual CObject* getObject() const = 0;
    virtual void reset() = 0;

protected:
    CObjRefBase() = default;
    ~CObjRefBase() = default;
    CObjRefBase(const CObjRefBase&) = default;
    CObjRefBase& operator=(const CObjRefBase&) = default;
    CObjRefBase(CObjRefBase&&) = default;
    CObjRefBase& operator=(CObjRefBase&&) = default;
};

// Strong reference to a registered class T. Constructing from a reference or
// raw pointer of another class casts through the registry and stays empty
// when the object is not a T.
template <class T>
class TObjRef : public CObjRefBase {
public:
    TObjRef() noexcept : ptr_(nullptr) {}
    explicit TObjRef(T* ptr) : ptr_(ptr) { addRef(counter(ptr_)); }
    TObjRef(const TObjRef& other) : ptr_(other.ptr_) { addRef(counter(ptr_)); }
    TObjRef(TObjRef&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
    // Casting construction from a reference of any class.
    TObjRef(const CObjRefBase& source) : ptr_(castFrom(source.getObject())) { addRef(counter(ptr_)); }
    // Casting construction from a raw object pointer (null gives empty).
    template <class U = T, class = std::enable_if_t<!std::is_same<U, CObject>::value>>
    explicit TObjRef(CObject* object) : ptr_(castFrom(object))
    {
        addRef(counter(ptr_));
    }
    ~TObjRef() { CRefBase::release(counter(ptr_)); }

    TObjRef& operator=(const TObjRef& other) { return assign(other.ptr_); }
    TObjRef& operator=(TObjRef&& other) noexcept
    {
        T* old = ptr_;
        ptr_ = other.ptr_;
        other.ptr_ = old;
        return *this;
    }
    // Adds a reference to the new object before releasing the old one.
    TObjRef& assign(T* ptr)
    {
        addRef(counter(ptr));
        T* old = ptr_;
        ptr_ = ptr;
        CRefBase::release(counter(old));
        return *this;
    }
    void reset() override { assign(nullptr); }

    CObject* getObject() const override { return ptr_; }
    bool isValid() const { return ptr_ != nullptr; }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    bool operator==(const TObjRef& other) const { return ptr_ == other.ptr_; }
    bool operator!=(const TObjRef& other) const { return ptr_ != other.ptr_; }

private:
    static CRefCounter* counter(T* ptr) { return ptr; }
    static T* castFrom(CObject* object)
    {
        // castTo returns the object adjusted to the class of the record it is
        // given; that is a T only when T has a record of its own.
        static_assert(std::is_same<typename T::NSThisClass, T>::value,
                      "TObjRef casts need T to declare NS_DECLARE_CLASS");
        return object ? static_cast<T*>(object->castTo(T::classInfo())) : nullptr;
    }

    T* ptr_;
};

}  // namespace navsys

// In the class body; leaves the access at public.
#define NS_DECLARE_CLASS(Class)                                                 \
public:                                                                         \
    using NSThisClass = Class;                                                  \
    static const ::navsys::CClassInfo* classInfo() { return &s_classInfo; }   \
    const ::navsys::CClassInfo* getClassInfo() const override;                 \
    void* castTo(const ::navsys::CClassInfo* info) override;                   \
                                                                                \
private:                                                                        \
    static const ::navsys::CClassInfo s_classInfo;                             \
                                                                                \
public:

#define NS_IMPLEMENT_CLASS_COMMON(Class, Base)                                  \
    const ::navsys::CClassInfo* Class::getClassInfo() const { return &s_classInfo; } \
    void* Class::castTo(const ::navsys::CClassInfo* info)                      \
    {                                                                           \
        if (info == &s_classInfo)                                               \
            return static_cast<Class*>(this);                                   \
        return Base::castTo(info);                                              \
    }

// A concrete class; rank orders records that share a name (lower wins).
#define NS_IMPLEMENT_CLASS_RANKED(Class, Name, Base, Rank)                      \
    const ::navsys::CClassInfo Class::s_classInfo(                             \
        Name, &::navsys::detail::createInstance<Class>,                         \
        &::navsys::detail::destroyInstance<Class>, Base::classInfo(), Rank, #Class); \
    NS_IMPLEMENT_CLASS_COMMON(Class, Base)

#define NS_IMPLEMENT_CLASS(Class, Name, Base) NS_IMPLEMENT_CLASS_RANKED(Class, Name, Base, 0)

// An abstract class: no create and no destroy function.
#define NS_IMPLEMENT_ABSTRACT_CLASS(Class, Name, Base)                          \
    const ::navsys::CClassInfo Class::s_classInfo(Name, nullptr, nullptr,       \
                                                  Base::classInfo(), 0, #Class); \
    NS_IMPLEMENT_CLASS_COMMON(Class, Base)
