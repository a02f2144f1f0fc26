// Store UUIDs: the text form and its parsing, construction from bytes,
// ordering, new UUIDs numbered per process, and the running number from
// several threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "navcore_exceptions.h"
#include "navcore_store_uuid.h"
#include "runtime_log_capture.h"

using namespace navcore;

namespace {

// Bytes 0x00 to 0x0F in order, so the text digits of each byte show its position.
const Store_uuid counting(0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                          0x0F);

TEST(StoreUuid, TheTextFormIsTheBytesInOrderAndParsesBack) {
    EXPECT_EQ(store_uuid_format(counting), "{00010203-0405-0607-0809-0A0B0C0D0E0F}");
    EXPECT_EQ(store_uuid_parse("{00010203-0405-0607-0809-0A0B0C0D0E0F}"), counting);
    EXPECT_EQ(store_uuid_parse("{00010203-0405-0607-0809-0a0b0c0d0e0f}"), counting);
    // Parsing stops once sixteen bytes are read, so a missing closing brace or trailing text makes
    // no difference.
    EXPECT_EQ(store_uuid_parse("{00010203-0405-0607-0809-0A0B0C0D0E0F"), counting) << "no closing brace";
    EXPECT_EQ(store_uuid_parse("{00010203-0405-0607-0809-0A0B0C0D0E0Fxyz"), counting);
}

TEST(StoreUuid, TextsThatDoNotSpellSixteenBytesFailTheAssertion) {
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    // Too few digits, no opening brace, a wrong separator and the empty string; each logs one
    // failed assertion, four in all.
    for (const char* text : {"{00010203-0405-0607-0809-0A0B0C0D0E}", "00010203-0405-0607-0809-0A0B0C0D0E0F",
                             "{00010203+0405-0607-0809-0A0B0C0D0E0F}", ""})
        EXPECT_THROW(store_uuid_parse(text), E_assertion_failed) << text;
    EXPECT_EQ(log.lines_with("Assertion \"uuid_length == converted\" failed").size(), 4u);
}

TEST(StoreUuid, BytesComeFromAVectorOfSixteenOrAPointer) {
    // Copies the sixteen bytes out to a vector, then builds a UUID from the vector and from its
    // raw pointer.
    const std::vector<std::uint8_t> bytes(counting.data(), counting.data() + 16);
    EXPECT_EQ(Store_uuid(bytes), counting);
    EXPECT_EQ(Store_uuid(bytes.data()), counting);
    Store_uuid copy = counting;
    EXPECT_EQ(copy, counting);
    runtime_test::Log_capture::start();
    // A vector of fifteen bytes and a null pointer are both refused by an assertion.
    EXPECT_THROW(Store_uuid(std::vector<std::uint8_t>(15)), E_assertion_failed);
    EXPECT_THROW(Store_uuid(static_cast<const std::uint8_t*>(nullptr)), E_assertion_failed);
}

TEST(StoreUuid, OrderIsUnsignedByteOrderFirstByteFirst) {
    Store_uuid low;
    Store_uuid high;
    // Comparing 0x7F with 0x80 tells unsigned order from signed order; the second check shows that
    // the last byte decides when all the others match.
    low.data()[0] = 0x7F;
    high.data()[0] = 0x80;
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    Store_uuid later = low;
    later.data()[15] = 1;
    EXPECT_TRUE(low < later);
    EXPECT_NE(low, later);
}

TEST(StoreUuid, NewUuidsCountInTheirFirstFourBytes) {
    Store_uuid a;
    Store_uuid b;
    store_uuid_new(a);
    store_uuid_new(b);
    // Reads the first four bytes as a little-endian number, with byte 0 lowest.
    const auto number = [](const Store_uuid& u) {
        return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
    };
    EXPECT_GE(number(a), 1u);
    EXPECT_EQ(number(b), number(a) + 1);
    // Bytes 4 to 15 must be equal in both UUIDs.
    EXPECT_TRUE(std::equal(a.data() + 4, a.data() + 16, b.data() + 4)) << "the process's own twelve bytes";
}

TEST(StoreUuid, TheRunningNumberNeverRepeatsAcrossThreads) {
    // Each thread fills its own vector, so no locking is needed; 4 threads times 5000 calls give
    // the 20000 values the set keeps only if no number repeats.
    std::vector<std::uint32_t> seen[4];
    std::vector<std::thread> threads;
    for (auto& numbers : seen)
        threads.emplace_back([&numbers] {
            for (int i = 0; i < 5000; ++i)
                numbers.push_back(navcore_next_unique_number());
        });
    for (std::thread& t : threads)
        t.join();
    std::set<std::uint32_t> all;
    for (const auto& numbers : seen)
        all.insert(numbers.begin(), numbers.end());
    EXPECT_EQ(all.size(), 20000u);
    EXPECT_GE(*all.begin(), 1u);
}

}  // namespace
