// The R-tree extensions and cursors: geometry, consistency by operator,
// penalty and split, and overlap, containment and nearest-neighbour queries
// against a brute-force scan; the random-descent sampler's edge cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "gist_test_trees.h"
#include "navcore_gist_pages.h"
#include "navcore_rt_cursor.h"
#include "navcore_rt_ext.h"

using namespace navcore;
using gist_test::point_key;
using gist_test::rect_key;
using gist_test::value_of;

namespace {

using Bytes = std::vector<std::uint8_t>;

// R-tree tests. They check rt_rect and rt_point geometry, where edges are inclusive and dimension
// mismatches never overlap. They check per-operator consistency on one-entry leaves and the choice
// of cursor by operator. On level-2 nodes they check penalty, key update and split. A fixture
// indexes 3000 random boxes twice, as rectangles and as their lower corners, and compares window,
// point and nearest-neighbour queries against brute-force scans. The last tests drive the
// random-descent sampler through a custom extension and check its weighted child choice.
TEST(RtGeometry, TestsAndMeasuresFollowTheBoundaryRules)
{
    const rt_rect a{0, 2, 0, 2};
    const rt_rect touching{2, 3, 0, 1};
    const rt_rect apart{2.5, 3, 0, 1};
    const rt_rect inverted{1, 0, 0, 5};
    EXPECT_TRUE(a.overlaps(touching));
    EXPECT_FALSE(a.overlaps(apart));
    EXPECT_TRUE(a.contains(rt_point{2, 1}));
    EXPECT_FALSE(a.contains(rt_point{2.1, 1}));
    EXPECT_TRUE(a.contains(rt_rect{0, 2, 1, 1}));
    EXPECT_FALSE(a.contains(touching));
    EXPECT_DOUBLE_EQ(a.area(), 4);
    EXPECT_DOUBLE_EQ(inverted.area(), 0);
    EXPECT_DOUBLE_EQ(inverted.margin(), 5);
    EXPECT_DOUBLE_EQ(rt_rect(0).area(), 1);
    EXPECT_DOUBLE_EQ(a.intersection_area(rt_rect{1, 5, 1, 5}), 1);
    EXPECT_DOUBLE_EQ(a.intersection_area(apart), 0);
    EXPECT_DOUBLE_EQ(a.distance(rt_rect{5, 6, 6, 7}), 5);
    EXPECT_DOUBLE_EQ(a.distance(rt_point{1, 1}), 0);
    EXPECT_DOUBLE_EQ(a.distance(rt_point{5, 6}), 5);
    EXPECT_DOUBLE_EQ(a.farthest(rt_point{0, 0}), std::sqrt(8.0));
    EXPECT_TRUE(rt_rect(rt_point{3, 4}).is_point(rt_point{3, 4}));
    EXPECT_FALSE(a.overlaps(rt_rect{0, 1}));  // other dimension
    EXPECT_TRUE(std::isinf(a.distance(rt_point{1})));
    rt_rect grown = a;
    grown.widen(rt_point{-1, 3});
    EXPECT_TRUE(grown.equals(rt_rect{-1, 2, 0, 3}));
}

// One consistency case: an extension, a key encoded for it, a query, and whether the single leaf
// entry must match.
struct Op_case {
    const gist_ext_t* ext;
    Bytes key;
    const rt_query_t* query;
    bool leaf_match;
};

TEST(RTree, ConsistencyFollowsTheOperatorTables)
{
    const rt_query_t at_point(rt_query_t::equal, rt_point{1, 1});
    const rt_query_t degenerate(rt_query_t::equal, rt_rect{1, 1, 1, 1});
    const rt_query_t overlap(rt_query_t::overlap, rt_rect{0, 1, 0, 1});
    const rt_query_t contain(rt_query_t::contain, rt_rect{0.5, 0.6, 0.5, 0.6});
    const rt_query_t within(rt_query_t::within, rt_rect{0, 3, 0, 3});
    const rt_query_t nearest(rt_query_t::nearest, rt_point{9, 9});
    // Operator 7 has no named constant; the rectangle extension is expected to match its entry
    // anyway.
    const rt_query_t odd(7, rt_rect{0, 1, 0, 1});
    const Op_case cases[] = {
        {&rt_point_ext, point_key(1, 1), &at_point, true},
        {&rt_point_ext, point_key(1, 1), &degenerate, true},
        {&rt_point_ext, point_key(1, 2), &degenerate, false},
        {&rt_point_ext, point_key(1, 1), &overlap, true},
        {&rt_point_ext, point_key(1, 1.5), &overlap, false},
        {&rt_point_ext, point_key(5, 5), &nearest, true},
        {&rt_rect_ext, rect_key(1, 1, 1, 1), &at_point, true},
        {&rt_rect_ext, rect_key(1, 1, 1, 1), &degenerate, true},
        {&rt_rect_ext, rect_key(1, 2, 1, 1), &at_point, false},
        {&rt_rect_ext, rect_key(1, 2, 1, 2), &overlap, true},
        {&rt_rect_ext, rect_key(0, 1, 0, 1), &contain, true},
        {&rt_rect_ext, rect_key(0.55, 1, 0, 1), &contain, false},
        {&rt_rect_ext, rect_key(0, 1, 0, 1), &within, true},
        {&rt_rect_ext, rect_key(0, 4, 0, 1), &within, false},
        {&rt_rect_ext, rect_key(1, 2, 1, 2), &odd, true},
    };
    // Each case reformats the same buffer as a fresh leaf holding one entry, so search() can
    // return only 0 or 1.
    std::vector<std::uint8_t> page(gist_node_size, 0);
    for (const Op_case& c : cases) {
        gist_node_t node;
        node.page = page.data();
        node.format(gist_make_ref(8), gist_make_ref(8), 1);
        ASSERT_EQ(c.ext->insert(node, gist_vec_t(c.key.data(), int(c.key.size())), gist_vec_t("d", 1), 0),
                  RCOK);
        int matches[gist_max_entries];
        EXPECT_EQ(c.ext->search(node, *c.query, matches), c.leaf_match ? 1 : 0)
            << c.ext->name() << " op " << c.query->op();
    }
}

TEST(RTree, NearestQueriesTakeTheNearestCursorsAndOthersTheStack)
{
    // Operator 5 alone gets a dedicated cursor, id 1 for points and id 2 for rectangles. Every
    // other value up to 8, unknown ones included, gets cursor 0.
    for (int op = 0; op <= 8; ++op) {
        const rt_query_t q(op, rt_point{0, 0});
        EXPECT_EQ(rt_point_ext.query_cursor(q)->id(), op == 5 ? 1 : 0);
        EXPECT_EQ(rt_rect_ext.query_cursor(q)->id(), op == 5 ? 2 : 0);
    }
    EXPECT_EQ(gist_ext_t::by_id(0), &rt_point_ext);
    EXPECT_EQ(gist_ext_t::by_id(1), &rt_rect_ext);
    // An empty string parses to an "every" query, while the word "overlap" is not accepted as
    // query text.
    std::unique_ptr<gist_query_t> parsed(rt_rect_ext.parse_query(""));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(static_cast<rt_query_t&>(*parsed).op(), rt_query_t::every);
    EXPECT_EQ(rt_rect_ext.parse_query("overlap"), nullptr);
}

// A level-2 node, so entries carry child references; add() gives each new entry child 20 plus the
// current entry count, so the first is 20.
class Inner_node : public ::testing::Test {
protected:
    Inner_node() : page_(gist_node_size, 0)
    {
        node_.page = page_.data();
        node_.format(gist_make_ref(8), gist_make_ref(8), 2);
    }
    void add(const Bytes& key)
    {
        ASSERT_EQ(rt_rect_ext.insert(node_, gist_vec_t(key.data(), int(key.size())), gist_vec_t(),
                                     gist_make_ref(20 + std::uint32_t(node_.entry_count()))),
                  RCOK);
    }
    std::vector<std::uint8_t> page_;
    gist_node_t node_;
};

TEST_F(Inner_node, PenaltyChoosesTheFirstSubtreeThatNeedsNoGrowth)
{
    add(rect_key(10, 11, 10, 11));
    add(rect_key(0, 10, 0, 10));
    add(rect_key(0, 3, 0, 3));
    const Bytes key = point_key(1, 1);
    // (1,1) lies inside entry 1 (0..10) and entry 2 (0..3). Both need no growth, and the first
    // one, 1, wins even though entry 2 is smaller.
    EXPECT_EQ(rt_point_ext.find_min_penalty(node_, gist_vec_t(key.data(), 16), gist_vec_t()), 1);
    const Bytes outside = point_key(12, 12);
    // (12,12) is outside all three entries. Growing entry 0 to 10..12 adds area 4 − 1 = 3, while
    // entry 1 would add 144 − 100 = 44, so entry 0 is chosen.
    EXPECT_EQ(rt_point_ext.find_min_penalty(node_, gist_vec_t(outside.data(), 16), gist_vec_t()), 0);
}

TEST_F(Inner_node, UpdatingAKeyKeepsTheChildAndRefusesGrowthBeyondTheFreeBytes)
{
    add(rect_key(0, 1, 0, 1));
    add(rect_key(5, 6, 5, 6));
    const Bytes wider = rect_key(0, 2, 0, 2);
    int index = 0;
    ASSERT_EQ(rt_rect_ext.update_key(node_, index, gist_vec_t(wider.data(), 32)), RCOK);
    EXPECT_EQ(node_.child(0), gist_make_ref(20));
    EXPECT_EQ(Bytes(node_.key(0), node_.key(0) + 32), wider);
    // Adds entries until fewer than 44 free bytes remain, the room the test allots to one more
    // 32-byte rectangle entry with its child.
    while (node_.free_bytes() >= 44)
        add(rect_key(7, 8, 7, 8));
    const Bytes huge(4000, 0);
    const std::vector<std::uint8_t> before = page_;
    // The 4000-byte key cannot fit in what remains, and the refusal must leave the page untouched.
    EXPECT_EQ(rt_rect_ext.update_key(node_, index, gist_vec_t(huge.data(), 4000)), RC_NO_ROOM);
    EXPECT_EQ(page_, before);
}

TEST(RTree, PointLeafSplitSeedsAreThePointsWithTheLargestBox)
{
    std::vector<std::uint8_t> page(gist_node_size, 0);
    gist_node_t node;
    node.page = page.data();
    node.format(gist_make_ref(8), gist_make_ref(8), 1);
    for (const Bytes& key : {point_key(1, 1), point_key(0, 0), point_key(2, 3), point_key(10, 10)})
        ASSERT_EQ(rt_point_ext.insert(node, gist_vec_t(key.data(), 16), gist_vec_t("d", 1), 0), RCOK);
    // Two extra places for the two new entries that pick_split may send right.
    int right[gist_max_entries + 2];
    int count = 0;
    gist_key_buf_t left_bp;
    gist_key_buf_t right_bp;
    gist_new_entry_t first;
    const Bytes extra = point_key(9, 9);
    first.key = gist_vec_t(extra.data(), 16);
    gist_new_entry_t second;
    // (0,0) and (10,10) span the largest box, so they seed the two sides. The new entry (9,9)
    // joins (10,10) on the right, giving two right-hand members.
    rt_point_ext.pick_split(node, right, count, gist_vec_t(), left_bp, right_bp, first, second);
    const rt_rect left = rt_rect::view(left_bp.bytes, left_bp.len);
    const rt_rect rightr = rt_rect::view(right_bp.bytes, right_bp.len);
    EXPECT_TRUE(left.contains(rt_point{0, 0}));
    EXPECT_TRUE(rightr.contains(rt_point{10, 10}));
    EXPECT_TRUE(first.goes_right);
    EXPECT_EQ(count + (first.goes_right ? 1 : 0), 2);
    EXPECT_FALSE(left.overlaps(rightr));
}

struct Box {
    double x0, x1, y0, y1;
};

// Lower corner uniform in [0, 1000) and each side up to 30 long, so most boxes are small and
// scattered.
Box random_box(std::mt19937& r)
{
    std::uniform_real_distribution<double> at(0, 1000);
    std::uniform_real_distribution<double> size(0, 30);
    const double x = at(r);
    const double y = at(r);
    return {x, x + size(r), y, y + size(r)};
}

// A rectangle tree and a point tree over the same random boxes (points are
// the lower corners), each box's index as 4-byte data.
class RTreeModel : public ::testing::Test {
protected:
    // Both trees get every box in the same order, with its index i as the 4-byte data, so results
    // can be mapped back to boxes_.
    void SetUp() override
    {
        ASSERT_EQ(rects_.create("", 2, &rt_rect_ext), RCOK);
        ASSERT_EQ(points_.create("", 3, &rt_point_ext), RCOK);
        std::mt19937 random(11);
        for (std::int32_t i = 0; i < 3000; ++i) {
            const Box b = random_box(random);
            boxes_.push_back(b);
            const Bytes r = rect_key(b.x0, b.x1, b.y0, b.y1);
            const Bytes p = point_key(b.x0, b.y0);
            ASSERT_EQ(rects_.insert(r.data(), 32, &i, 4), RCOK);
            ASSERT_EQ(points_.insert(p.data(), 16, &i, 4), RCOK);
        }
    }

    // Sorted because the trees return matches in no fixed order.
    static std::vector<std::int32_t> ids(const gist_test::Run& run)
    {
        std::vector<std::int32_t> out;
        for (const gist_test::Item& item : run.items)
            out.push_back(value_of<std::int32_t>(item.data));
        std::sort(out.begin(), out.end());
        return out;
    }

    Gist_memory_pages pages_;
    // Both indexes are built on pages_, which must be declared, and so constructed, before them.
    gist_index_t rects_{pages_};
    gist_index_t points_{pages_};
    std::vector<Box> boxes_;
};

TEST_F(RTreeModel, WindowQueriesEqualABruteForceScan)
{
    std::mt19937 random(5);
    for (int i = 0; i < 60; ++i) {
        Box w = random_box(random);
        // Widening each window by 80 lets it catch more boxes than a typical 30-unit box would.
        w.x1 += 80;
        w.y1 += 80;
        const rt_rect window{w.x0, w.x1, w.y0, w.y1};
        for (int op : {int(rt_query_t::overlap), int(rt_query_t::contain), int(rt_query_t::within), 6}) {
            std::vector<std::int32_t> expected;
            std::vector<std::int32_t> expected_points;
            for (std::int32_t id = 0; id < std::int32_t(boxes_.size()); ++id) {
                const Box& b = boxes_[std::size_t(id)];
                const rt_rect key{b.x0, b.x1, b.y0, b.y1};
                // Operator 6 falls to the overlap branch here. For a point tree, "contain" can
                // only hit if the window is that exact point, which these widened windows never
                // are.
                const bool hit = op == rt_query_t::contain  ? key.contains(window)
                                 : op == rt_query_t::within ? window.contains(key)
                                                            : key.overlaps(window);
                if (hit)
                    expected.push_back(id);
                const bool point_hit = op == rt_query_t::contain ? window.is_point(rt_point{b.x0, b.y0})
                                                                 : window.contains(rt_point{b.x0, b.y0});
                if (point_hit)
                    expected_points.push_back(id);
            }
            const rt_query_t q(op, window);
            EXPECT_EQ(ids(gist_test::run(rects_, q)), expected) << "rects op " << op;
            EXPECT_EQ(ids(gist_test::run(points_, q)), expected_points) << "points op " << op;
        }
    }
}

TEST_F(RTreeModel, PointQueriesFindTheRectanglesHoldingThePoint)
{
    std::mt19937 random(6);
    std::uniform_real_distribution<double> at(0, 1000);
    for (int i = 0; i < 60; ++i) {
        const rt_point p{at(random), at(random)};
        std::vector<std::int32_t> expected;
        for (std::int32_t id = 0; id < std::int32_t(boxes_.size()); ++id) {
            const Box& b = boxes_[std::size_t(id)];
            if (rt_rect{b.x0, b.x1, b.y0, b.y1}.contains(p))
                expected.push_back(id);
        }
        EXPECT_EQ(ids(gist_test::run(rects_, rt_query_t(rt_query_t::overlap, p))), expected);
    }
    // The exact-match query expects only box 17, so it relies on no other box sharing that lower
    // corner.
    const Box& b = boxes_[17];
    const rt_query_t exact(rt_query_t::equal, rt_point{b.x0, b.y0});
    EXPECT_EQ(ids(gist_test::run(points_, exact)), std::vector<std::int32_t>{17});
}

TEST_F(RTreeModel, NearestNeighbourOrderEqualsABruteForceSort)
{
    std::mt19937 random(8);
    // Query points range past [0, 1000] so some lie outside every box.
    std::uniform_real_distribution<double> at(-100, 1100);
    for (int i = 0; i < 40; ++i) {
        const rt_point q{at(random), at(random)};
        for (gist_index_t* index : {&rects_, &points_}) {
            std::vector<double> expected;
            for (const Box& b : boxes_)
                expected.push_back(index == &rects_ ? rt_rect{b.x0, b.x1, b.y0, b.y1}.distance(q)
                                                    : rt_point_distance(rt_point{b.x0, b.y0}, q));
            std::sort(expected.begin(), expected.end());
            // Odd rounds use k = 0, which returns every entry; even rounds return the first 25.
            const int k = i % 2 ? 0 : 25;
            const gist_test::Run run = gist_test::run(*index, rt_query_t(rt_query_t::nearest, q), k);
            ASSERT_EQ(run.rc, RCOK);
            // Distances are compared rather than ids, because boxes at equal distance may come
            // back in either order.
            std::vector<double> got;
            for (const gist_test::Item& item : run.items) {
                const Box& b = boxes_[std::size_t(value_of<std::int32_t>(item.data))];
                got.push_back(index == &rects_ ? rt_rect{b.x0, b.x1, b.y0, b.y1}.distance(q)
                                               : rt_point_distance(rt_point{b.x0, b.y0}, q));
            }
            if (k)
                expected.resize(std::size_t(k));
            EXPECT_EQ(got, expected);
        }
    }
}

TEST_F(RTreeModel, PointsInsideSeveralRectanglesGetThemFirstAtDistanceZero)
{
    const Box& b = boxes_[42];
    const rt_point inside{b.x0, b.y0};
    std::size_t holders = 0;
    for (const Box& o : boxes_)
        holders += rt_rect{o.x0, o.x1, o.y0, o.y1}.contains(inside);
    const gist_test::Run run = gist_test::run(rects_, rt_query_t(rt_query_t::nearest, inside));
    ASSERT_GE(run.items.size(), holders + 1);
    for (std::size_t i = 0; i < run.items.size(); ++i) {
        const Box& o = boxes_[std::size_t(value_of<std::int32_t>(run.items[i].data))];
        const double d = rt_rect{o.x0, o.x1, o.y0, o.y1}.distance(inside);
        // Every holder is at distance 0, so the first holders results must be exactly those at
        // distance 0.
        EXPECT_EQ(d == 0, i < holders) << i;
    }
    // The nearest point to box 42's own corner is that corner, at distance 0.
    const gist_test::Run one = gist_test::run(points_, rt_query_t(rt_query_t::nearest, inside), 1);
    ASSERT_EQ(one.items.size(), 1u);
    EXPECT_EQ(value_of<std::int32_t>(one.items[0].data), 42);
}

// Gives every child weight 1, so each descent picks uniformly among children.
double unit_weight(const std::uint8_t*, int, const rt_query_t&) { return 1.0; }
const rtbase_cursorext_t::distance_t unit_weights[4] = {unit_weight, unit_weight, unit_weight,
                                                        unit_weight};

// rt_rect_ext with the sampler as the cursor of every query.
class Sampling_ext : public gist_unorderedn_ext_t {
public:
    // Reuses the rectangle predicate but routes every query, whatever its operator, to the
    // sampler.
    Sampling_ext() : gist_unorderedn_ext_t(6, "sampling", rt_rect_ext.pred()), sampler_(12, unit_weights) {}
    const gist_cursorext_t* query_cursor(const gist_query_t&) const override { return &sampler_; }

private:
    rtbase_ar_cursorext_t sampler_;
};

double estimate(gist_index_t& index, int io)
{
    // The sampler answers with one item: a 24-byte key whose first value is read as the estimate,
    // and 8 zero bytes of data.
    const gist_test::Run run = gist_test::run(index, rt_query_t(rt_query_t::every), 0, io);
    EXPECT_EQ(run.rc, RCOK);
    EXPECT_EQ(run.items.size(), 1u);
    EXPECT_EQ(run.items.at(0).key.size(), 24u);
    EXPECT_EQ(run.items.at(0).data, Bytes(8, 0));
    return value_of<double>(run.items.at(0).key);
}

TEST_F(RTreeModel, SamplerWithOneVisitCountsARootLeafOrNothing)
{
    const Sampling_ext sampling;
    Gist_memory_pages pages;
    gist_index_t leaf(pages);
    ASSERT_EQ(leaf.create("", 2, &rt_rect_ext), RCOK);
    for (std::int32_t i = 0; i < 7; ++i) {
        const Bytes r = rect_key(i, i + 1, 0, 1);
        ASSERT_EQ(leaf.insert(r.data(), 32, &i, 4), RCOK);
    }
    // Reopening both indexes with the sampling extension routes their queries through the sampler.
    leaf.open("", 2, &sampling);
    rects_.open("", 2, &sampling);
    EXPECT_DOUBLE_EQ(estimate(leaf, 1), 7);
    // The 3000-box tree's root is not a leaf, so one visit reaches no leaf and counts nothing,
    // whereas the 7-entry tree's root leaf counts exactly 7.
    EXPECT_DOUBLE_EQ(estimate(rects_, 1), 0);
    // Uniform weights: every descent ends in a leaf, so the estimate is a
    // mean leaf size.
    const double mean = estimate(rects_, 200);
    EXPECT_GT(mean, 10);
    EXPECT_LT(mean, double(gist_max_entries));
}

TEST(RTree, WeightedChoiceTakesTheFirstRunningSumAboveTheDraw)
{
    const double zeros[] = {0, 0, 0};
    const double pair[] = {1, 1};
    // The draw is scaled by the total weight. With all zeros, the scaled draw 0 is never exceeded,
    // so the last index, 2, is returned.
    EXPECT_EQ(rtbase_ar_cursorext_t::weighted_choice(zeros, 3, 0.5), 2);
    EXPECT_EQ(rtbase_ar_cursorext_t::weighted_choice(pair, 1, 0.9), 0);
    // Sums are 1 and 2: 0.25 × 2 = 0.5 picks index 0, and 0.75 × 2 = 1.5 picks index 1. At 1.0 the
    // scaled draw 2 is not exceeded, so the last index is returned.
    EXPECT_EQ(rtbase_ar_cursorext_t::weighted_choice(pair, 2, 0.25), 0);
    EXPECT_EQ(rtbase_ar_cursorext_t::weighted_choice(pair, 2, 0.75), 1);
    EXPECT_EQ(rtbase_ar_cursorext_t::weighted_choice(pair, 2, 1.0), 1);
}

}  // namespace
