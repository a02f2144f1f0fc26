// Node pages of the search trees: byte layout, record insertion and removal,
// compaction, and the validation of contents read from a page.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "navcore_gist_node.h"

using namespace navcore;

namespace {

// Node-page tests. The fixture formats a zeroed buffer of gist_node_size bytes as a level-1 node
// with its own reference 9 and root 2. The tests then check the little-endian header fields and
// the slot directory, which grows down from the end of the page. They also cover inserting and
// removing entries, the byte limit on entry count, compaction of heap holes, and the fault
// messages that validate() returns when single fields are corrupted. validate() returns a fault
// that tests false for a good page and true, carrying a message, for a bad one.
class Node : public ::testing::Test {
protected:
    // node_.page must point at the buffer before format(), because format() writes the header and
    // the first slot straight into it.
    Node() : page_(gist_node_size, 0)
    {
        node_.page = page_.data();
        node_.ref = gist_make_ref(9);
        node_.format(node_.ref, gist_make_ref(2), 1);
    }

    int insert_key(int e, const char* key)
    {
        // Every fixture entry carries the same 4-byte data "DATA" and child 0, so only the key and
        // its position vary.
        return node_.insert_entry(e, gist_vec_t(key, int(std::strlen(key))), gist_vec_t("DATA", 4), 0);
    }

    std::uint16_t u16_at(int offset) const
    {
        // Reads little-endian: the low byte is at offset and the high byte at offset + 1, so the
        // bytes 08 00 read as 8.
        return std::uint16_t(page_[std::size_t(offset)] | page_[std::size_t(offset) + 1] << 8);
    }

    std::vector<std::uint8_t> page_;
    gist_node_t node_;
};

TEST_F(Node, FormatWritesTheHeaderFieldsAtTheirOffsets)
{
    EXPECT_EQ(node_.own_ref(), gist_make_ref(9));
    EXPECT_EQ(u16_at(12), 8164 - 12);  // header record: 8 bytes + 4 of slot
    EXPECT_EQ(u16_at(14), 8);          // heap end after the header record
    EXPECT_EQ(u16_at(16), 1);
    EXPECT_EQ(u16_at(18), 0);
    for (int i = 20; i < 24; ++i)
        EXPECT_EQ(page_[std::size_t(i)], 0x0F);
    EXPECT_EQ(u16_at(8184), 0);  // slot 0: offset 0, length 8
    EXPECT_EQ(u16_at(8186), 8);
    EXPECT_EQ(page_[8188], 0);   // the tree never writes bytes 8188..8191
    EXPECT_EQ(node_.root_ref(), gist_make_ref(2));
    EXPECT_EQ(node_.level(), 1);
    EXPECT_TRUE(node_.is_leaf());
    EXPECT_FALSE(node_.is_root());
    // A falsy fault means validate() found nothing wrong with the freshly formatted page.
    EXPECT_FALSE(node_.validate());
}

TEST_F(Node, EntriesKeepKeyDataAndChildInInsertionSlots)
{
    // Inserting "b" at 0 and then "a" at 0 shifts "b" to index 1, and "ccc" at 2 appends, giving
    // the order a, b, ccc.
    ASSERT_EQ(insert_key(0, "b"), RCOK);
    ASSERT_EQ(insert_key(0, "a"), RCOK);
    ASSERT_EQ(insert_key(2, "ccc"), RCOK);
    ASSERT_EQ(node_.entry_count(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(node_.key(0)), 1), "a");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(node_.key(2)), 3), "ccc");
    EXPECT_EQ(node_.key_len(2), 3);
    EXPECT_EQ(node_.data_len(1), 4);
    EXPECT_EQ(std::memcmp(node_.data(1), "DATA", 4), 0);
    // remove_records counts the header record as slot 0, so slot 1 is entry 0 ("a"); that is why
    // "b" is first afterwards.
    node_.remove_records(1, 1);
    EXPECT_EQ(node_.entry_count(), 2);
    EXPECT_EQ(node_.key(0)[0], 'b');
    EXPECT_FALSE(node_.validate());
}

TEST_F(Node, InnerEntryWithoutDataStoresItsChildReference)
{
    node_.set_level(2);
    // On an inner node (level 2) an entry with empty data stores the child reference as its 4 data
    // bytes.
    ASSERT_EQ(node_.insert_entry(0, gist_vec_t("k", 1), gist_vec_t(), gist_make_ref(77)), RCOK);
    EXPECT_EQ(node_.data_len(0), 4);
    EXPECT_EQ(node_.child(0), gist_make_ref(77));
}

TEST_F(Node, AFullNodeOf1019EmptyEntriesRefusesOneMoreAndStaysUnchanged)
{
    // After formatting, free bytes are 8164 − 12 = 8152. Reaching exactly 0 after 1019 empty
    // entries means each one costs 8 bytes, slot included.
    for (int i = 0; i < gist_max_entries; ++i)
        ASSERT_EQ(node_.insert_entry(i, gist_vec_t(), gist_vec_t(), 0), RCOK) << i;
    EXPECT_EQ(node_.free_bytes(), 0);
    // The refused insert must leave the page byte-for-byte as it was, not partly written.
    const std::vector<std::uint8_t> before = page_;
    EXPECT_EQ(node_.insert_entry(0, gist_vec_t(), gist_vec_t(), 0), RC_NO_ROOM);
    EXPECT_EQ(page_, before);
    EXPECT_FALSE(node_.validate());
}

TEST_F(Node, InsertCompactsWhenFreeBytesSufficeButNotInOneRun)
{
    std::vector<char> big(1000, 'x');
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(node_.insert_entry(i, gist_vec_t(big.data(), 1000), gist_vec_t(), 0), RCOK);
    // Slot 1 is entry 0 and, after that removal, slot 2 is the original entry 2, so two separate
    // 1000-byte holes open in the heap.
    node_.remove_records(1, 1);
    node_.remove_records(2, 1);
    const int heap_before = node_.heap_end();
    ASSERT_GT(node_.free_bytes(), 1100);
    ASSERT_LT(node_.contiguous_free(), 1100);
    std::vector<char> other(1090, 'y');
    // The two holes together exceed 1090 bytes but neither alone does, so the insert must compact
    // first; the lower heap_end below proves it did.
    ASSERT_EQ(node_.insert_entry(6, gist_vec_t(other.data(), 1090), gist_vec_t(), 0), RCOK);
    EXPECT_LT(node_.heap_end(), heap_before);
    EXPECT_EQ(node_.key(6)[0], 'y');
    EXPECT_EQ(node_.key(0)[0], 'x');
    EXPECT_FALSE(node_.validate());
}

TEST_F(Node, CompactionDropsVacantSlotsFromTheHeap)
{
    for (const char* key : {"one", "two", "three"})
        ASSERT_EQ(insert_key(node_.entry_count(), key), RCOK);
    const int heap_before = node_.heap_end();
    // Counting the header as slot 0, slot 2 is entry 1 ("two"); an offset of 0xFFFF marks it
    // vacant.
    page_[gist_slot_base - 4 * 2] = 0xFF;  // slot 2 becomes vacant
    page_[gist_slot_base - 4 * 2 + 1] = 0xFF;
    // An argument of −1 excludes no slot from the rewrite.
    node_.compact(-1);
    // Only the 12-byte record of "two" is dropped. Slot numbers do not shift, so index 2 still
    // reads "three".
    EXPECT_EQ(node_.heap_end(), heap_before - 12);
    EXPECT_EQ(node_.key(2)[0], 't');
    EXPECT_EQ(node_.key_len(2), 5);
}

TEST_F(Node, CompactionPlacesTheExcludedSlotLast)
{
    ASSERT_EQ(insert_key(0, "first"), RCOK);
    ASSERT_EQ(insert_key(1, "second"), RCOK);
    // The excluded slot's record is rewritten last, so it sits at the top of the heap, 16 bytes
    // (its record size) below heap_end.
    node_.compact(1);
    EXPECT_EQ(node_.slot_offset(1), node_.heap_end() - 16);
    EXPECT_EQ(std::memcmp(node_.key(0), "first", 5), 0);
}

// One corruption: a 16-bit value written little-endian at a page offset, plus the fault text
// validate() must report for it.
struct Corruption {
    const char* name;
    int offset;
    std::uint16_t value;
    const char* fault;
};

TEST_F(Node, ValidationNamesTheFirstFaultOfABadLayout)
{
    ASSERT_EQ(insert_key(0, "key"), RCOK);
    ASSERT_EQ(insert_key(1, "another"), RCOK);
    // Each case changes one field of a good two-entry page. The key-length case writes at 24 + 8,
    // the field of the record that follows the 8-byte header record. The free-byte case changes
    // only the stored count.
    const Corruption cases[] = {
        {"no slots", 16, 0, "slot count out of range"},
        {"too many slots", 16, 1021, "slot count out of range"},
        {"heap end beyond the area", 14, 9000, "heap end out of range"},
        {"record beyond the heap end", gist_slot_base - 8, 4000, "record beyond the heap end"},
        {"vacant entry slot", gist_slot_base - 4, 0xFFFF, "vacant slot"},
        {"record length", gist_slot_base - 2, 12, "record length does not match its key and data lengths"},
        {"key length", 24 + 8, 900, "record length does not match its key and data lengths"},
        {"header length", gist_slot_base + 2, 4, "record length does not match its key and data lengths"},
        {"free bytes", 12, 8000, "free byte count does not match the records"},
    };
    const std::vector<std::uint8_t> good = page_;
    for (const Corruption& c : cases) {
        // Restores the good page before each case so faults never accumulate, and points
        // node_.page at the vector's buffer again after the assignment.
        page_ = good;
        node_.page = page_.data();
        // Values above 255, such as 9000 or 0xFFFF, need both bytes.
        page_[std::size_t(c.offset)] = std::uint8_t(c.value);
        page_[std::size_t(c.offset) + 1] = std::uint8_t(c.value >> 8);
        const gist_node_fault_t fault = node_.validate();
        ASSERT_TRUE(fault) << c.name;
        EXPECT_STREQ(fault.what, c.fault) << c.name;
    }
}

TEST_F(Node, ValidationRefusesLevelsOutsideOneToTen)
{
    // 0, −1 and one past gist_max_levels all fall outside the valid range; gist_max_levels itself
    // passes below.
    for (int level : {0, -1, gist_max_levels + 1}) {
        node_.set_level(level);
        ASSERT_TRUE(node_.validate()) << level;
        EXPECT_STREQ(node_.validate().what, "level out of range");
    }
    node_.set_level(gist_max_levels);
    EXPECT_FALSE(node_.validate());
}

TEST(GistVec, PiecesConcatenateAndZeroLengthPiecesCountNothing)
{
    // A zero-length piece still counts in pieces() but adds no bytes. A null piece of length 3
    // adds three bytes that read as zeros, so size() is 2 + 0 + 3 + 2 = 7.
    gist_vec_t v("ab", 2);
    EXPECT_TRUE(v.add("", 0));
    EXPECT_TRUE(v.add(nullptr, 3));
    EXPECT_TRUE(v.add("cd", 2));
    EXPECT_EQ(v.pieces(), 4);
    EXPECT_EQ(v.size(), 7);
    std::uint8_t out[16];
    std::memset(out, 0x55, sizeof out);
    // copy_out stops at the limit of 5 bytes, leaving out[5] at its fill value 0x55.
    EXPECT_EQ(v.copy_out(out, 5), 5);
    EXPECT_EQ(std::memcmp(out, "ab\0\0\0", 5), 0);
    EXPECT_EQ(out[5], 0x55);
    std::uint8_t buf[gist_max_key];
    EXPECT_EQ(std::memcmp(v.flat(buf), "ab\0\0\0cd", 7), 0);
    // Four pieces are already held, so this fills up to max_pieces, after which add() refuses.
    for (int i = 4; i < gist_vec_t::max_pieces; ++i)
        EXPECT_TRUE(v.add("x", 1));
    EXPECT_FALSE(v.add("x", 1));
}

}  // namespace
