// Registering map databases by their metadata record at page 7: names equal
// but for case share one dataset-wide record whose type the last database
// decides, a record of format 0 has no language list, a record cut short
// keeps what was read, and name classes add their prefixes and suffixes.

#include <gtest/gtest.h>

#include <string>

#include "dataset_record_writer.h"
#include "navcore_env.h"
#include "navcore_global_dataset.h"
#include "navcore_store_pager.h"
#include "record_pages.h"
#include "temp_dir.h"

namespace {

using namespace navcore;
using map_writer::Bytes;

// Each test gets its own temporary directory, a pager over it and a fresh Global_dataset, so
// databases registered by one test never reach another.
class Registry_test : public ::testing::Test {
protected:
    // Registration and lookups read the pager, the dataset and its tables through the shared
    // environment, so all three are installed before any test body runs.
    void SetUp() override {
        Env_update update(true);
        update->pager = &pager_;
        update->gds = &gds_;
        update->dataset_tables = &gds_.tables();
    }
    // Clears the same three environment fields, so nothing in the environment points at the
    // fixture's members once they are destroyed.
    void TearDown() override {
        Env_update update(true);
        update->pager = nullptr;
        update->gds = nullptr;
        update->dataset_tables = nullptr;
    }

    // Creates map1.db, map2.db and so on, stores the raw record bytes at the default metadata
    // record page in one committed transaction, then registers the database. The id that
    // register_db returns is the one the tests pass to make_layer_id and the other id builders.
    std::uint32_t add_db(const Bytes& record) {
        const std::uint32_t db = pager_.create_db(dir_.file("map" + std::to_string(++count_) + ".db"), 4096);
        map_writer::Record_stream stream(4096);
        stream.append(record);
        Store2_pager::Txn_scope txn(pager_);
        map_writer::store_record_stream(pager_, db, stream, Store2_pager::default_metadata_record_page_index);
        EXPECT_TRUE(txn.commit());
        return gds_.register_db(db);
    }

    // Layer 1 takes its name and type from the arguments, so two databases can differ in only that
    // layer. The single name class "street" has forms for language 0 only, which leaves ru_RU
    // without any.
    static map_writer::Dataset_metadata three_layers(const char* road_name, std::uint32_t road_type) {
        map_writer::Dataset_metadata m;
        m.languages = {{0, "en_US"}, {1, "ru_RU"}};
        m.layers = {{0, 1, "admin:town"}, {1, road_type, road_name}, {2, 1, "struct:building"}};
        m.name_classes = {{0, "street", {{0, {"Street of", "St.", "", "", ""}}}}};
        m.hier_tags = {{0, 1, "city", {{0, "city"}}, {}, {0}}};
        return m;
    }

    testing_support::TempDir dir_;
    Store2_pager pager_{dir_.path()};
    Global_dataset gds_;
    int count_ = 0;
};

// Database b spells the road layer in other case and with type 3. Both local layer ids must
// resolve to one global id, the stored name keeps a's spelling, and the type comes from b.
TEST_F(Registry_test, NamesEqualButForCaseShareOneRecord) {
    const std::uint32_t a = add_db(map_writer::encode_dataset_metadata(three_layers("road:primary", 2)));
    const std::uint32_t b = add_db(map_writer::encode_dataset_metadata(three_layers("ROAD:Primary", 3)));
    const Obj_id road = gds_.find_layer_id("road:primary");
    EXPECT_EQ(gds_.tables().global_obj_id(make_layer_id(1, a)), road);
    EXPECT_EQ(gds_.tables().global_obj_id(make_layer_id(1, b)), road);
    EXPECT_EQ(gds_.tables().layer_name(road), "road:primary");
    // The kind is 3, the type from b, the database registered last.
    EXPECT_EQ(gds_.tables().layer_record(obj_id_integral(road)).kind, 3u);
    // Three and not six, because each layer name is shared by both databases.
    EXPECT_EQ(gds_.tables().layer_count(), 3u);
    // The predefined item tags hold the building layer and are named in Russian.
    const Obj_id house = gds_.tables().global_hier_tag_id(make_hier_tag_id(10000, b));
    EXPECT_EQ(gds_.hier_tag_record(house).layers, Layer_id_set{gds_.find_layer_id("struct:building")});
    EXPECT_EQ(gds_.hier_tag_record(house).names.at(gds_.find_lang_id("ru_RU")), "дом");
}

// The encoder writes format 1 with a language list, so the test rewrites its output by hand into a
// format 0 record.
TEST_F(Registry_test, FormatZeroHasNoLanguageList) {
    map_writer::Dataset_metadata m = three_layers("road:primary", 2);
    m.languages.clear();
    m.name_classes.clear();
    m.hier_tags.clear();
    Bytes record = map_writer::encode_dataset_metadata(m);
    ASSERT_EQ(record[0], 1);
    ASSERT_EQ(record[1], 0);  // no languages
    // Dropping the leading format byte makes the zero language count the new first byte. It now
    // reads as format 0, so the layer count follows it directly.
    record.erase(record.begin());
    record[0] = 0;  // format 0, the layer count follows at once
    add_db(record);
    // All three layers still register, so the reader takes the layer count straight after a format
    // 0 byte.
    EXPECT_EQ(gds_.tables().layer_count(), 3u);
}

// The record loses its last four bytes, so the reader sees the first two layers complete and the
// third one cut short.
TEST_F(Registry_test, ARecordCutShortKeepsWhatWasRead) {
    map_writer::Dataset_metadata m = three_layers("road:primary", 2);
    m.languages.clear();
    m.name_classes.clear();
    m.hier_tags.clear();
    Bytes record = map_writer::encode_dataset_metadata(m);
    record.resize(record.size() - 4);  // inside the third layer's name
    add_db(record);
    // The second layer was read in full before the cut, so it stays registered.
    EXPECT_NE(gds_.find_layer_id("road:primary"), null_obj_id);
    // The partly read third layer is dropped, not registered with a truncated name.
    EXPECT_EQ(gds_.find_layer_id("struct:building"), null_obj_id);
}

// Language 0 and name class 0 of this database are turned into global ids, and the name is then
// formatted in full and brief form.
TEST_F(Registry_test, NameClassesAddTheirPrefixUnlessTheNameHasOne) {
    const std::uint32_t db = add_db(map_writer::encode_dataset_metadata(three_layers("road:primary", 2)));
    const Obj_id english = gds_.tables().global_obj_id(make_lang_id(0, db));
    const Obj_id street = gds_.tables().global_obj_id(make_nameclass_id(0, db));
    const std::string plain = "Oak";
    const std::string prefixed = "St. Oak";
    // In full form the class prefix "Street of" goes before the plain name.
    EXPECT_EQ(gds_.format_name({plain, english, street}, name_full, null_obj_id), "Street of Oak");
    EXPECT_EQ(gds_.format_name({plain, english, street}, name_brief, null_obj_id), "St. Oak");
    // The name already starts with the brief prefix "St.", so the full form leaves it unchanged.
    EXPECT_EQ(gds_.format_name({prefixed, english, street}, name_full, null_obj_id), "St. Oak");
    const Obj_id russian = gds_.find_lang_id("ru_RU");
    // The street class has no forms for ru_RU, so the name comes back with nothing added.
    EXPECT_EQ(gds_.format_name({plain, russian, street}, name_full, null_obj_id), "Oak");
}

}  // namespace
