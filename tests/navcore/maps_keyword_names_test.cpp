// Keyword normalisation, layer tables and name selection.

#include <gtest/gtest.h>
#include <json/json.h>
#include <utf8.h>

#include <string>
#include <vector>

#include "navcore_dataset_tables.h"
#include "navcore_keyword.h"
#include "navcore_name_select.h"

namespace {

using namespace navcore;

// One normalisation case: the raw text and its expected canonical form.
struct Keyword_case {
    const char* text;
    const char* canonical;
};

TEST(MapsKeyword, NormalizeTable) {
    // As the table shows, runs of spaces, commas, hyphens and no-break spaces collapse into one
    // tab, and leading separators and pure punctuation vanish. Letters are lowercased, and a
    // trailing space after a word still leaves a trailing tab. Thin spaces and em dashes stay
    // inside the word unchanged.
    const Keyword_case cases[] = {
        {"", ""},
        {"  \xD0\x81\xD0\xBB\xD0\xBA\xD0\xB8-\xD0\x9F\xD0\xB0\xD0\xBB\xD0\xBA\xD0\xB8 ",  // "  Ёлки-Палки "
         "\xD0\xB5\xD0\xBB\xD0\xBA\xD0\xB8\t\xD0\xBF\xD0\xB0\xD0\xBB\xD0\xBA\xD0\xB8\t"},
        {"\xD0\x94\xD0\xBE\xD0\xBC \xE2\x84\x96" "5", "\xD0\xB4\xD0\xBE\xD0\xBC\t5"},  // "Дом №5"
        {"A,  B", "a\tb"},
        {"R+D & Co", "r+d\t&\tco"},
        {"a\xC2\xA0" "b", "a\tb"},                        // no-break space separates
        {"a\xE2\x80\x89" "b", "a\xE2\x80\x89" "b"},       // thin space does not
        {"a\xE2\x80\x94" "b", "a\xE2\x80\x94" "b"},       // em dash does not
        {"ABC-Z", "abc\tz"},
        {"\xC3\x89" "COLE", "\xC3\xA9" "cole"},           // ÉCOLE: Latin pair, ASCII letters too
        {"\xD1\x91\xD0\x96", "\xD0\xB5\xD0\xB6"},         // ёЖ -> еж
        {"\t\r\n x", "x"},
        {",.;", ""},
    };
    for (const Keyword_case& c : cases)
        EXPECT_EQ(normalize_keyword(c.text), c.canonical) << c.text;
}

TEST(MapsKeyword, SplitWordsAndMalformedText) {
    // The vector is not cleared: new words are appended after "kept".
    std::vector<std::string> words{"kept"};
    // Leading commas, the double space and the trailing full stop and comma all act as separators
    // and produce no empty words.
    split_keyword_words(",,\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0,  "
                        "\xD0\xA2\xD0\xB2\xD0\xB5\xD1\x80\xD1\x81\xD0\xBA\xD0\xB0\xD1\x8F \xD1\x83\xD0\xBB.,",
                        words);
    const std::vector<std::string> expected{"kept", "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
                                            "\xD1\x82\xD0\xB2\xD0\xB5\xD1\x80\xD1\x81\xD0\xBA\xD0\xB0\xD1\x8F",
                                            "\xD1\x83\xD0\xBB"};
    EXPECT_EQ(words, expected);

    std::vector<std::string> partial;
    // A malformed byte throws, but the words split before it stay appended.
    EXPECT_THROW(split_keyword_words("ok \xFF", partial), utf8::exception);
    EXPECT_EQ(partial, std::vector<std::string>{"ok"});
    // A truncated sequence after a space throws, while the same truncated byte after letters
    // becomes the replacement character EF BF BD. Both outcomes are pinned here.
    EXPECT_THROW(normalize_keyword(" \xC3"), utf8::exception);
    EXPECT_EQ(normalize_keyword("Ab\xC3"), "ab\xEF\xBF\xBD");
}

class MapsLayerTable : public ::testing::Test {
protected:
    void SetUp() override {
        // The arguments here are the db slot, the local index, the name and the kind. Global
        // layers take their indices in first-seen name order: 0 for "admin:country", 1 for
        // "Road:primary" and 2 for "admin:region border".
        tables_.add_layer(1, 0, "admin:country", 1);
        tables_.add_layer(1, 1, "Road:primary", 2);
        tables_.add_layer(2, 4, "admin:region border", 1);
        // Reuses the name already added for db 1, so this local layer maps to global 0 instead of
        // creating a fourth layer.
        tables_.add_layer(2, 0, "admin:country", 1);
        tables_.add_hier_tag(1, 0, "city");
    }
    Dataset_tables tables_;
};

TEST_F(MapsLayerTable, ValidityAndTranslation) {
    // Five additions, but only three distinct names, so there are three global layers.
    EXPECT_EQ(tables_.layer_count(), 3u);
    EXPECT_TRUE(valid_obj_p(tables_, obj_id(o_layer, 0, 2), o_layer));
    EXPECT_FALSE(valid_obj_p(tables_, obj_id(o_layer, 0, 3), o_layer));
    EXPECT_TRUE(valid_obj_p(tables_, make_layer_id(4, 2), o_layer));
    // Db 2 has local layers 4 and 0 only.
    EXPECT_FALSE(valid_obj_p(tables_, make_layer_id(1, 2), o_layer));  // unknown local id
    // An id of another type fails the check even though its index would be in range.
    EXPECT_FALSE(valid_obj_p(tables_, obj_id(o_hier_tag, 0, 0), o_layer));
    EXPECT_TRUE(valid_obj_p(tables_, make_hier_tag_id(0, 1), o_hier_tag));
    EXPECT_FALSE(valid_obj_p(tables_, obj_id(o_layer, 0, 0), o_hier_tag));
    EXPECT_EQ(tables_.global_obj_id(make_layer_id(0, 2)), obj_id(o_layer, 0, 0));
    EXPECT_EQ(tables_.layer_local_id(obj_id(o_layer, 0, 0), 2), make_layer_id(0, 2));
    // Global layer 1 exists only in db 1, so there is no local id for it in db 2.
    EXPECT_EQ(tables_.layer_local_id(obj_id(o_layer, 0, 1), 2), null_obj_id);
    EXPECT_EQ(tables_.layer_name(make_layer_id(1, 1)), "Road:primary");
    // The db slot sits in the bits above bit 24 of a page id: 3 << 24 | 77 gives slot 3.
    EXPECT_EQ(page_id_db_slot(3u << 24 | 77), 3u);
}

TEST_F(MapsLayerTable, SelectionByPatterns) {
    Json::Value patterns(Json::arrayValue);
    patterns.append("road*");
    patterns.append("admin:region");
    // "road*" matches "Road:primary" regardless of case, but "admin:region" does not match
    // "admin:region border", so a pattern without a star must match the whole name.
    EXPECT_EQ(select_layers_matching(tables_, patterns), Layer_id_set{obj_id(o_layer, 0, 1)});
    // A null value and an empty array both select every layer.
    EXPECT_EQ(select_layers_matching(tables_, Json::Value()).size(), 3u);
    EXPECT_EQ(select_layers_matching(tables_, Json::Value(Json::arrayValue)).size(), 3u);
    // A bare string is not an array, so nothing is selected.
    EXPECT_TRUE(select_layers_matching(tables_, Json::Value("road*")).empty());
    Json::Value junk(Json::arrayValue);
    junk.append(3);
    junk.append("");
    // A number and an empty string each match no layer.
    EXPECT_TRUE(select_layers_matching(tables_, junk).empty());
    const Layer_id_set roads = tables_.select_layers(
        [](const std::string&, const Layer_record& record) { return record.kind == 2; });
    EXPECT_EQ(roads, Layer_id_set{obj_id(o_layer, 0, 1)});
}

TEST(MapsLayerSets, Difference) {
    auto ids = [](std::initializer_list<std::uint32_t> list) {
        Layer_id_set set;
        for (std::uint32_t i : list)
            set.insert(obj_id(o_layer, 0, i));
        return set;
    };
    // Keeps the members of the left set that are absent from the right set.
    EXPECT_EQ(set_difference(ids({1, 3, 5, 7}), ids({3, 4, 7})), ids({1, 5}));
    EXPECT_EQ(set_difference(ids({1, 3}), Layer_id_set()), ids({1, 3}));
    // The type decides first, so any layer id sorts before a db id whatever its index.
    EXPECT_TRUE(obj_id_less(obj_id(o_layer, 0, 0xFFFFFFFF), obj_id(o_db, 0, 0)));
}

// Builds a name entry whose name class is a local nameclass id in db 0.
Map_string_attr entry(std::uint32_t name_class, Obj_id lang, const char* text) {
    Map_string_attr attr;
    attr.nameclass_id = obj_id(o_nameclass, 0, name_class);
    attr.lang_id = lang;
    attr.text = text;
    return attr;
}

TEST(MapsNameSelect, LanguagePreferences) {
    const Obj_id wanted = obj_id(o_lang, 0, 1);
    const Obj_id fallback = obj_id(o_lang, 0, 2);
    const Obj_id a = obj_id(o_lang, 0, 3);
    const Obj_id b = obj_id(o_lang, 0, 4);
    // Per the cases: the wanted language wins wherever it appears; otherwise the last fallback
    // entry wins ("f2" over "f1"). Without either, the last entry of the class is chosen. A null
    // fallback selects the null-language entry. Entries of another class are ignored, and an empty
    // range gives end.
    struct Case {
        std::vector<Map_string_attr> entries;
        std::uint32_t name_class;
        Obj_id fallback;
        const char* chosen;  // null: none
    } cases[] = {
        {{entry(0, fallback, "f"), entry(0, a, "a"), entry(0, wanted, "w"), entry(0, b, "b")}, 0, fallback, "w"},
        {{entry(0, a, "a"), entry(0, b, "b"), entry(0, fallback, "f1"), entry(0, fallback, "f2")}, 0, fallback, "f2"},
        {{entry(1, wanted, "w1")}, 0, fallback, nullptr},
        {{entry(1, wanted, "w1")}, 1, fallback, "w1"},
        {{entry(0, a, "a"), entry(0, b, "b")}, 0, fallback, "b"},
        {{entry(0, a, "a"), entry(0, null_obj_id, "none"), entry(0, b, "b")}, 0, null_obj_id, "none"},
        {{}, 0, fallback, nullptr},
    };
    for (const Case& c : cases) {
        const Map_string_attr* begin = c.entries.data();
        const Map_string_attr* end = begin + c.entries.size();
        const Map_string_attr* chosen = select_name_entry(begin, end, c.name_class, wanted, c.fallback);
        // A miss is reported as the end pointer, never as null.
        if (c.chosen == nullptr)
            EXPECT_EQ(chosen, end);
        else
            EXPECT_EQ(chosen != end ? chosen->text : "end", c.chosen);
    }
}

TEST(MapsStringTable, ReadsMembers) {
    String_table table{{"old", "x"}};
    // A non-object value clears the table, dropping the old entry.
    read_string_table(Json::Value(Json::arrayValue), table);
    EXPECT_TRUE(table.empty());
    Json::Value value(Json::objectValue);
    value["en"] = "Fast";
    value["ru"] = true;
    value["a"] = Json::Value(Json::arrayValue);
    value["n"] = Json::Value();
    read_string_table(value, table);
    // Each member becomes a string: true turns into "true", and an array or null into an empty
    // string.
    EXPECT_EQ(table, (String_table{{"en", "Fast"}, {"ru", "true"}, {"a", ""}, {"n", ""}}));
    Json::Value vendor(Json::objectValue);
    vendor["MapVendor"] = "x";
    // Replaces the previous contents and lowercases every key.
    read_string_table_lower_keys(vendor, table);
    EXPECT_EQ(table, (String_table{{"mapvendor", "x"}}));
}

}  // namespace
