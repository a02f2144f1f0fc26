#pragma once
// Store_uuid: the 16-byte identifier of an opened store database, kept and
// copied as it stands. Text form (38 characters, bytes in storage order,
// upper-case digits, no byte swapping):
//   "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}"
// A new UUID carries a process-wide running number in its first four bytes
// (least significant first, the first UUID 1) and a value drawn once per
// process in the other twelve, so databases of two processes differ.
// Also here: the process-wide running number for ids made at run time.
// Everything is callable from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace navcore {

class Store_uuid {
public:
    static constexpr std::size_t uuid_length = 16;

    Store_uuid() : bytes_{} {}
    // Asserts "data.size() == uuid_length".
    explicit Store_uuid(const std::vector<std::uint8_t>& data);
    // Asserts "data" (not null); reads 16 bytes.
    explicit Store_uuid(const std::uint8_t* data);
    Store_uuid(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
               std::uint8_t b5, std::uint8_t b6, std::uint8_t b7, std::uint8_t b8, std::uint8_t b9,
               std::uint8_t b10, std::uint8_t b11, std::uint8_t b12, std::uint8_t b13, std::uint8_t b14,
               std::uint8_t b15)
        : bytes_{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15} {}

    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

    // Unsigned byte-wise order, first byte most significant.
    friend bool operator<(const Store_uuid& a, const Store_uuid& b) { return a.bytes_ < b.bytes_; }
    friend bool operator==(const Store_uuid& a, const Store_uuid& b) { return a.bytes_ == b.bytes_; }
    friend bool operator!=(const Store_uuid& a, const Store_uuid& b) { return a.bytes_ != b.bytes_; }

private:
    std::array<std::uint8_t, uuid_length> bytes_;
};

void store_uuid_new(Store_uuid& uuid);
// The UUID a text spells: each byte from up to two hexadecimal digits of
// either case, braces and hyphens where the text form has them; what follows
// the sixteenth byte is not read. Fails the engine assertion
// "uuid_length == converted" when fewer than 16 bytes convert.
Store_uuid store_uuid_parse(const std::string& text);
std::string store_uuid_format(const Store_uuid& uuid);

// 1 on the first call of the process, then 2, 3, ...
std::uint32_t navcore_next_unique_number();

}  // namespace navcore
