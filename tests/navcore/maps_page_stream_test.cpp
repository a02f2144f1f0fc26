// Page streams over real store files: item ranges, continuation pages,
// pins taken and released, resets, and chain links or ranges from the page
// that cannot be right, which end the stream with an abort instead of being
// followed.

#include <gtest/gtest.h>

#include "maps_test_support.h"
#include "navcore_page_stream.h"
#include "runtime_log_capture.h"

using namespace navcore;
using maps_test::Bytes;
using maps_test::hex;
using map_writer::Block_params;
using map_writer::Map_block_assembler;

namespace {

const Block_params params{0, 0, 640, 640, 1, 0, 0};

class PageStream : public maps_test::Map_store_test {
protected:
    // A page with the given item starts (layer 1 each) and paths bytes of
    // value 0x11, linked to `link`.
    Page_id block_page(const std::vector<std::uint32_t>& item_starts, Ext_page_ref link = 0,
                       std::uint32_t prefix = 0) {
        // Records are laid end to end after the prefix, each running to the next start and the
        // last taking 8 bytes. So item_starts are paths-area offsets, and the first should equal
        // prefix.
        Map_block_assembler block(page_size, params);
        block.add_prefix(Bytes(prefix, 0x11));
        for (std::size_t i = 0; i < item_starts.size(); ++i) {
            block.begin_item(1);
            const std::uint32_t end = i + 1 < item_starts.size() ? item_starts[i + 1] : item_starts[i] + 8;
            block.add_record(Bytes(end - item_starts[i], 0x11));
        }
        // A link of 0 leaves the page without a next page.
        block.set_chain_link(link);
        return store_image(block.page(nullptr));
    }

    // Each item table entry takes 4 bytes beyond a fixed 44, so two items leave page_size - 52.
    static std::uint32_t paths_size(std::uint32_t items) { return page_size - 44 - 4 * items; }

    struct Buffer {
        bool ok;
        std::uint32_t length;
        int offset;
    };
    // The offset is read after the call, so it shows where the returned buffer, or the failed
    // attempt, stands.
    static Buffer next(Map_path_page_stream& stream) {
        std::uint8_t* data = nullptr;
        std::uint32_t length = 0;
        const bool ok = stream.next_buffer(data, length);
        return {ok, ok ? length : 0, stream.buffer_offset()};
    }
};

// Items start at 0 and 300. A finish of 0, or one not above the start, runs to the end of the
// paths area; {100, 300} gives 200 bytes.
TEST_F(PageStream, AnItemRangeIsOneBufferOfThePathsArea) {
    const Page_id page = block_page({0, 300});
    const struct {
        int start, finish;
        std::uint32_t length;
    } cases[] = {
        {100, 0, paths_size(2) - 100},    // to the end of the paths area
        {100, 100, paths_size(2) - 100},  // finish not above start: the same
        {100, 300, 200},
        {0, 0, paths_size(2)},
    };
    for (const auto& c : cases) {
        Map_path_page_stream stream(page, c.start, c.finish, false, false);
        // No page is held before the first buffer is asked for.
        EXPECT_EQ(stream.page(), nullptr);
        const Buffer first = next(stream);
        EXPECT_TRUE(first.ok);
        EXPECT_EQ(first.length, c.length);
        EXPECT_EQ(first.offset, c.start);
        EXPECT_EQ(stream.page_id(), page);
        // A positioned stream pins its page once while it holds a buffer. Leaving the loop
        // destroys the stream and drops the pin to 0.
        EXPECT_EQ(pins(page), 1);
    }
    EXPECT_EQ(pins(page), 0);
}

// Chain first -> second -> third; the second page has a 50-byte prefix before its only item at 50.
TEST_F(PageStream, ARangeToTheEndContinuesInFrontOfTheLinkedPagesFirstItem) {
    const Page_id third = block_page({});
    const Page_id second = block_page({50}, Store2_pager::page_id_to_ext(third), 50);
    const Page_id first = block_page({0}, Store2_pager::page_id_to_ext(second));

    Map_path_page_stream stream(first, 0, 0, false, true);
    EXPECT_EQ(next(stream).length, paths_size(1));
    const Buffer continued = next(stream);
    EXPECT_TRUE(continued.ok);
    EXPECT_EQ(continued.length, 50u) << "the bytes in front of the linked page's first item";
    EXPECT_EQ(continued.offset, 0);
    // Moving to the linked page releases the pin on the previous one.
    EXPECT_EQ(pins(first), 0);
    EXPECT_EQ(pins(second), 1);
    EXPECT_FALSE(next(stream).ok) << "a page whose first item starts in it ends the record there";
    // Third is never reached as a buffer, and only one pin remains between the two pages.
    EXPECT_EQ(pins(second) + pins(third), 1);
}

// The second page has no items, so its whole paths area belongs to the record. Its link of 0 then
// ends the stream, drops every pin and clears page_id, and further calls keep failing.
TEST_F(PageStream, APageWithoutItemsContinuesWholeAndALinkOfZeroEndsTheChain) {
    const Page_id second = block_page({});
    const Page_id first = block_page({0}, Store2_pager::page_id_to_ext(second));
    Map_path_page_stream stream(first, 0, 0, false, false);
    next(stream);
    EXPECT_EQ(next(stream).length, paths_size(0));
    EXPECT_FALSE(next(stream).ok);
    EXPECT_EQ(stream.page_id(), null_page_id);
    EXPECT_EQ(pins(first) + pins(second), 0);
    EXPECT_FALSE(next(stream).ok);
}

TEST_F(PageStream, AnItemThatIsNotTheLastNeverFollowsTheLink) {
    const Page_id second = block_page({});
    const Page_id first = block_page({0, 100}, Store2_pager::page_id_to_ext(second));
    // Finish 100 ends at the next item's start, so the link is never followed and second is never
    // pinned.
    Map_path_page_stream stream(first, 0, 100, false, false);
    EXPECT_EQ(next(stream).length, 100u);
    EXPECT_FALSE(next(stream).ok);
    EXPECT_EQ(pins(second), 0);
}

TEST_F(PageStream, ResetsKeepAPinOnTheSamePageAndReleaseItForAnother) {
    const Page_id a = block_page({0});
    const Page_id b = block_page({0});
    {
        // Construction alone takes no pin; pins start with the first buffer.
        Map_path_page_stream never_read(a, 0, 0, false, false);
        EXPECT_EQ(pins(a), 0);
    }
    {
        Map_path_page_stream stream(false, false);
        EXPECT_FALSE(next(stream).ok) << "an unpositioned stream has nothing";
        stream.reset(a, 0, 0);
        next(stream);
        // Resetting on the same page moves the start without taking a second pin, which stays at
        // one.
        stream.reset(a, 8, 0);
        EXPECT_EQ(next(stream).offset, 8);
        stream.reset(a, 0, 0);
        next(stream);
        EXPECT_EQ(pins(a), 1);
        // Resetting to another page releases the pin on a before b is read.
        stream.reset(b, 0, 0);
        EXPECT_EQ(pins(a), 0);
        next(stream);
        EXPECT_EQ(pins(b), 1);
    }
    EXPECT_EQ(pins(b), 0);
    // A path id positions the stream at its offset, here 4.
    Map_path_page_stream by_id(make_path_id(b, 4, 1), false, false);
    EXPECT_EQ(next(by_id).offset, 4);
}

TEST_F(PageStream, LinksAndRangesThatCannotBeRightEndTheStreamWithAnAbort) {
    // A zeroed page tagged as a vector, so it is not a map block.
    const Page_id plain = store_image(Bytes(page_size, 0), Store2_page::tag_vector);
    const Page_id target = block_page({});
    const Page_id self_page = block_page({});
    patch_page(self_page, 12, hex("00 00 00 00"));
    const Ext_page_ref self_ref = Store2_pager::page_id_to_ext(self_page);
    // Offset 12 holds the chain link, as the cycle test also uses. Writing the page's own
    // reference there, little-endian, makes it link to itself.
    patch_page(self_page, 12, {std::uint8_t(self_ref), std::uint8_t(self_ref >> 8), std::uint8_t(self_ref >> 16),
                               std::uint8_t(self_ref >> 24)});
    const Page_id huge_table = block_page({});
    // Rewrites offset 16 so the item table no longer fits in the page.
    patch_page(huge_table, 16, hex("FF 0F 01 00"));

    // Bad links still yield the first page's buffer, so good_buffers is 1. Bad ranges and a bad
    // first page yield nothing.
    const struct {
        const char* name;
        Page_id page;
        int start;
        int finish;
        int good_buffers;
    } cases[] = {
        {"a link to another database", block_page({0}, make_ext_page(2, page_id_index(target))), 0, 0, 1},
        {"a link to a fixed page", block_page({0}, make_ext_page(1, 5)), 0, 0, 1},
        {"a link past the end of the file", block_page({0}, make_ext_page(1, 5000)), 0, 0, 1},
        {"a link to a page that is not a map block", block_page({0}, Store2_pager::page_id_to_ext(plain)), 0, 0, 1},
        {"a page that links to itself", self_page, 0, 0, 1},
        {"a start beyond the paths area", target, 5000, 0, 0},
        {"a finish beyond the paths area", target, 0, 5000, 0},
        {"an item table larger than the page", huge_table, 0, 0, 0},
        {"a first page that is not a map block", plain, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime_test::Log_capture& log = runtime_test::Log_capture::start();
        {
            Map_path_page_stream stream(c.page, c.start, c.finish, false, false);
            for (int i = 0; i < c.good_buffers; ++i)
                EXPECT_TRUE(next(stream).ok);
            EXPECT_FALSE(next(stream).ok);
            EXPECT_EQ(stream.page(), nullptr);
        }
        // Every case logs exactly one abort and leaves the page unpinned once the stream is gone.
        EXPECT_EQ(log.lines_with("packed map abort at ").size(), 1u);
        EXPECT_EQ(pins(c.page), 0);
    }
}

TEST_F(PageStream, AChainThatRunsInACycleEnds) {
    // a -> b -> c -> b: Brent's test meets the repeat within a few steps.
    const Page_id c = block_page({});
    const Page_id b = block_page({}, Store2_pager::page_id_to_ext(c));
    const Page_id a = block_page({0}, Store2_pager::page_id_to_ext(b));
    const Ext_page_ref back = Store2_pager::page_id_to_ext(b);
    // Rewrites c's link at offset 12 to point back to b, closing the cycle.
    patch_page(c, 12, {std::uint8_t(back), std::uint8_t(back >> 8), std::uint8_t(back >> 16), std::uint8_t(back >> 24)});
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    Map_path_page_stream stream(a, 0, 0, false, false);
    int buffers = 0;
    // The cap of 100 keeps a missed cycle from hanging the test, while fewer than 10 buffers are
    // expected.
    while (next(stream).ok && buffers < 100)
        ++buffers;
    EXPECT_LT(buffers, 10);
    EXPECT_EQ(log.lines_with("packed map abort at ").size(), 1u);
    EXPECT_EQ(pins(a) + pins(b) + pins(c), 0);
}

}  // namespace
