// The four orders of search results, ties included.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "navcore_result_orders.h"

namespace {

using namespace navcore;

// The tag becomes the path id, so tags_of can read the sorted order back from the records.
Region_record region(int tag, std::int32_t components, std::int32_t level, double distance) {
    Region_record r;
    r.path_id = Obj_id(tag);
    r.component_count = components;
    r.admin_level = level;
    r.distance = distance;
    return r;
}

std::vector<int> tags_of(const std::vector<Region_record>& records) {
    std::vector<int> tags;
    for (const Region_record& r : records)
        tags.push_back(int(r.path_id));
    return tags;
}

// stable_sort keeps records that compare equal in their input order, so ties show up as the input
// order in the expected tags.
TEST(DatasetResultOrders, RegionOrderIsStable) {
    std::vector<Region_record> records{region(1, 0, 8, 0),  region(2, 0, 12, 0), region(3, 0, 2147483647, 0),
                                       region(4, 0, 10, 0), region(5, 0, 6, 0),  region(6, 0, 12, 0)};
    std::stable_sort(records.begin(), records.end(), region_record_less);
    // Components and distances are all 0 here, so the order runs by descending admin level: 3 has
    // INT32_MAX, then 2 and 6 with 12 each (tie kept in input order), 4 with 10, 1 with 8 and 5
    // with 6.
    EXPECT_EQ(tags_of(records), (std::vector<int>{3, 2, 6, 4, 1, 5}));

    std::vector<Region_record> evaluated{region(1, 1, 12, 5.0), region(2, 2, 4, 900.0), region(3, 1, 12, 2.0),
                                         region(4, 1, 12, 2.0)};
    std::stable_sort(evaluated.begin(), evaluated.end(), region_record_less);
    // Tag 2 has two components and comes first, despite distance 900 and level 4. Tags 3 and 4 tie
    // at distance 2.0 and keep their input order, ahead of 1 at 5.0.
    EXPECT_EQ(tags_of(evaluated), (std::vector<int>{2, 3, 4, 1}));
}

// Five layers of database 1, four of them ranked. poi:cafe, at layer index 4, is missing from
// category_ranks.
TEST(DatasetResultOrders, CategoryOrderLooksRanksUpOnce) {
    Dataset_tables tables;
    const Obj_id house = tables.add_layer(1, 0, "struct:house", 1);
    const Obj_id road = tables.add_layer(1, 1, "road:primary", 2);
    const Obj_id region_layer = tables.add_layer(1, 2, "admin:region", 1);
    const Obj_id country = tables.add_layer(1, 3, "admin:country", 1);
    tables.add_layer(1, 4, "poi:cafe", 3);
    Api_layer_info info;
    info.tables = &tables;
    info.category_ranks = {{house, 1}, {road, 2}, {region_layer, 10}, {country, 20}};
    auto record = [](std::uint32_t layer_index, double distance) {
        Nearby_object_record r;
        // All records sit on the same page and offset and differ only in layer index, so the layer
        // alone decides each record's category.
        r.path_id = make_path_id(make_page_id(1, 9), 0, layer_index);
        r.distance = distance;
        return r;
    };
    std::vector<Nearby_object_record> records{record(3, 1), record(4, 2), record(1, 3), record(0, 4),
                                              record(2, 5), record(1, 6), record(0, 7)};
    std::stable_sort(records.begin(), records.end(),
                     [&info](const Nearby_object_record& a, const Nearby_object_record& b) {
                         return nearby_object_less(info, a, b);
                     });
    std::vector<double> order;
    std::vector<std::int32_t> ranks;
    for (const Nearby_object_record& r : records) {
        order.push_back(r.distance);
        ranks.push_back(r.category_rank);
    }
    // The sort is by ascending rank, then by distance. House (4, 7), road (3, 6), cafe (2), region
    // (5), country (1).
    EXPECT_EQ(order, (std::vector<double>{4, 7, 3, 6, 2, 5, 1}));
    // category_rank is written on the records while nearby_object_less compares them, and the test
    // reads it back after sorting. The unranked cafe record ends up with 5, which places it
    // between road and region.
    EXPECT_EQ(ranks, (std::vector<std::int32_t>{1, 1, 2, 2, 5, 10, 20}));
}

// Item carries only the name and distance members that the address comparators read.
struct Item {
    std::string name;
    std::int32_t distance;
};

TEST(DatasetResultOrders, AddressItemsByDistanceAndName) {
    std::vector<Item> items{{"b", 30}, {"a", 0}, {"c", 12}};
    std::sort(items.begin(), items.end(), AddressItemDistanceLess());
    EXPECT_EQ(items.front().distance, 0);
    EXPECT_EQ(items.back().distance, 30);

    std::vector<Item> names{{"\xD1\x91", 0}, {"\xD1\x8F", 0}, {"abc", 0}, {"ab", 0}, {"Zed", 0},
                            {"\xD0\x90", 0}};  // ё, я, abc, ab, Zed, А
    std::sort(names.begin(), names.end(), AddressItemNameLess());
    std::vector<std::string> sorted;
    for (const Item& i : names)
        sorted.push_back(i.name);
    // The expected order equals a byte-wise comparison of the UTF-8 strings. Upper-case Z (0x5A)
    // comes before lower case, "ab" comes before "abc", and Cyrillic А (lead byte D0) comes before
    // я (D1 8F), which comes before ё (D1 91).
    EXPECT_EQ(sorted, (std::vector<std::string>{"Zed", "ab", "abc", "\xD0\x90", "\xD1\x8F", "\xD1\x91"}));
}

}  // namespace
