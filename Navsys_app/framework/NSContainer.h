#pragma once
// Growable array of values.
//
// Invariants: begin_ <= end_ <= limit_, all null or all in one storage of
// capacity() default-constructed elements; size() elements are in use, the
// slots from end_ to limit_ hold default values (a removed element is
// overwritten at once, so references it held are released at removal).
// Capacity starts at 8, doubles when full, and halves after a removal that
// leaves the size at most half of a capacity of 16 or more. Indexes are int,
// so the capacity never exceeds INT32_MAX elements.
// Not locked: a container shared between threads needs its owner's lock.

#include <climits>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace navsys {

template <class T>
class Container {
public:
    Container() noexcept : begin_(nullptr), end_(nullptr), limit_(nullptr) {}
    explicit Container(int capacity) : Container() { reserve(capacity); }
    Container(const Container& other) : Container() { *this = other; }
    Container(Container&& other) noexcept : Container() { swap(other); }
    virtual ~Container() { release(); }

    Container& operator=(const Container& other)
    {
        if (this == &other)
            return *this;
        if (other.isEmpty())
            clear();
        else
            assign(other.begin_, other.size());
        return *this;
    }
    Container& operator=(Container&& other) noexcept
    {
        swap(other);
        return *this;
    }

    // Releases the storage and every element in it.
    virtual void clear() { release(); }

    bool isEmpty() const { return begin_ == end_; }
    int size() const { return static_cast<int>(end_ - begin_); }
    int capacity() const { return static_cast<int>(limit_ - begin_); }

    // Null for an index outside 0..size()-1.
    T* at(int index) const { return index >= 0 && index < size() ? begin_ + index : nullptr; }

    // Appends a copy; returns its index.
    int add(const T& value)
    {
        if (end_ == limit_)
            grow();
        *end_ = value;
        ++end_;
        return size() - 1;
    }

    // Inserts before index (0 is the front). An index at or past the end of a
    // non-empty container or a negative index inserts nothing; on an empty
    // container any index >= 0 appends. Returns size() - 1.
    int insert(int index, const T& value)
    {
        if (index < 0 || (!isEmpty() && index >= size()))
            return size() - 1;
        if (isEmpty())
            return add(value);
        T copy(value);  // value may live in this container
        if (end_ == limit_)
            grow();
        for (T* slot = end_; slot > begin_ + index; --slot)
            *slot = *(slot - 1);
        begin_[index] = copy;
        ++end_;
        return size() - 1;
    }

    // Removes the element at index (nothing for an index outside the
    // elements); returns the new size.
    int removeAt(int index)
    {
        if (index < 0 || index >= size())
            return size();
        for (T* slot = begin_ + index; slot + 1 < end_; ++slot)
            *slot = *(slot + 1);
        dropLast();
        return size();
    }

    // Returns the new size.
    int removeLast()
    {
        if (!isEmpty())
            dropLast();
        return size();
    }

    // Empties the container and makes storage for n elements; false (and no
    // storage) when n is not positive.
    bool reserve(int n)
    {
        if (n <= 0) {
            clear();
            return false;
        }
        std::unique_ptr<T[]> storage = makeStorage(n);
        clear();
        begin_ = storage.release();
        end_ = begin_;
        limit_ = begin_ + n;
        return true;
    }
    bool allocate(int n) { return reserve(n); }

    // Replaces the contents with n elements copied from array; nothing when
    // array is null or n is not positive.
    void assign(const T* array, int n)
    {
        if (!array || n <= 0)
            return;
        std::unique_ptr<T[]> storage = makeStorage(n);
        for (int i = 0; i < n; ++i)
            storage[i] = array[i];
        clear();
        begin_ = storage.release();
        end_ = begin_ + n;
        limit_ = begin_ + n;
    }

    T* begin() const { return begin_; }
    T* end() const { return end_; }

private:
    static std::unique_ptr<T[]> makeStorage(int n)
    {
        if (n <= 0 || static_cast<std::size_t>(n) > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        return std::unique_ptr<T[]>(new T[n]());
    }

    // Moves the elements into storage of newCapacity (>= size()).
    void relocate(int newCapacity)
    {
        const int count = size();
        std::unique_ptr<T[]> storage = makeStorage(newCapacity);
        for (int i = 0; i < count; ++i)
            storage[i] = begin_[i];
        clear();
        begin_ = storage.release();
        end_ = begin_ + count;
        limit_ = begin_ + newCapacity;
    }

    void grow()
    {
        const int count = size();
        if (count > INT_MAX / 2)
            throw std::bad_alloc();
        relocate(count == 0 ? 8 : count * 2);
    }

    void dropLast()
    {
        --end_;
        *end_ = T();
        if (capacity() >= 16 && size() <= capacity() / 2)
            relocate(capacity() / 2);
    }

    void release()
    {
        delete[] begin_;
        begin_ = end_ = limit_ = nullptr;
    }

    void swap(Container& other) noexcept
    {
        std::swap(begin_, other.begin_);
        std::swap(end_, other.end_);
        std::swap(limit_, other.limit_);
    }

    T* begin_;
    T* end_;
    T* limit_;
};

}  // namespace navsys
