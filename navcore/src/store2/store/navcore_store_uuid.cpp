/*
 * Makes and converts 16-byte store UUIDs. A new UUID is a process-wide running number in its first
 * four bytes, followed by twelve random bytes that are drawn once per process, so the UUIDs of one
 * process differ only in the counter. Parsing and formatting use the braced, dash-grouped hex text
 * of the two format strings. A separate counter hands out plain unique numbers.
 */
#include "navcore_store_uuid.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>

#include "navcore_tools.h"

namespace navcore {

namespace {

constexpr const char* uuid_text_form = "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}";
constexpr const char* uuid_scan_form = "{%2x%2x%2x%2x-%2x%2x-%2x%2x-%2x%2x-%2x%2x%2x%2x%2x%2x";

// The twelve bytes after the running number, the same for every UUID of the
// process.
const std::array<std::uint8_t, 12>& process_uuid_tail() {
    // C++ runs this lambda once, on first use, even when threads race for it, so every UUID of the
    // process gets the same tail.
    static const std::array<std::uint8_t, 12> tail = [] {
        std::array<std::uint8_t, 12> bytes{};
        std::random_device source;
        // Three 32-bit draws from random_device fill the twelve bytes, four at a time.
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const std::uint32_t word = source();
            std::memcpy(bytes.data() + i, &word, 4);
        }
        return bytes;
    }();
    return tail;
}

}  // namespace

Store_uuid::Store_uuid(const std::vector<std::uint8_t>& data) : bytes_{} {
    navcore_assert(data.size() == uuid_length, "data.size() == uuid_length", __FILE__, __LINE__);
    std::memcpy(bytes_.data(), data.data(), uuid_length);
}

Store_uuid::Store_uuid(const std::uint8_t* data) : bytes_{} {
    std::memcpy(bytes_.data(), navcore_check_ptr(data, "data", __FILE__, __LINE__), uuid_length);
}

void store_uuid_new(Store_uuid& uuid) {
    static std::atomic<std::uint32_t> counter{0};
    // The counter is stored low byte first, so the third UUID starts 03 00 00 00.
    const std::uint32_t number = ++counter;
    for (int i = 0; i < 4; ++i)
        uuid.data()[i] = std::uint8_t(number >> (8 * i));
    const std::array<std::uint8_t, 12>& tail = process_uuid_tail();
    std::memcpy(uuid.data() + 4, tail.data(), tail.size());
}

Store_uuid store_uuid_parse(const std::string& text) {
    unsigned v[Store_uuid::uuid_length];
    const int converted = std::sscanf(text.c_str(), uuid_scan_form, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                      &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15]);
    // A short or malformed text fails the assertion instead of leaving bytes unset.
    navcore_assert(converted == int(Store_uuid::uuid_length), "uuid_length == converted", __FILE__, __LINE__);
    Store_uuid uuid;
    for (std::size_t i = 0; i < Store_uuid::uuid_length; ++i)
        uuid.data()[i] = std::uint8_t(v[i]);
    return uuid;
}

std::string store_uuid_format(const Store_uuid& u) {
    char text[40];
    std::snprintf(text, sizeof text, uuid_text_form, u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9],
                  u[10], u[11], u[12], u[13], u[14], u[15]);
    return text;
}

std::uint32_t navcore_next_unique_number() {
    static std::atomic<std::uint32_t> counter{0};
    return ++counter;
}

}  // namespace navcore
