// Parsing typed text into keyword queries: the synonym file and its
// faults, canonicalization, word splitting, structured keywords, and the
// limits on keyword count and key length. No map is open.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "navcore_env.h"
#include "navcore_exceptions.h"
#include "navcore_global_dataset.h"
#include "navcore_keyword_index.h"
#include "navcore_store_pager.h"
#include "temp_dir.h"

namespace {

using namespace navcore;

class Query_parse_test : public ::testing::Test {
protected:
    void SetUp() override {
        Env_update update(true);
        update->pager = &pager_;
        update->gds = &gds_;
        update->dataset_tables = &gds_.tables();
    }
    void TearDown() override {
        Env_update update(true);
        update->pager = nullptr;
        update->gds = nullptr;
        update->dataset_tables = nullptr;
    }

    // Loads a synonym file of the given bytes.
    void load(const std::string& bytes) {
        // The temporary stream is flushed and closed at the end of this statement, before the next
        // line reads the file.
        std::ofstream(dir_.file("default.synonyms"), std::ios::binary) << bytes;
        gds_.keyword_index().load_synonym_table(dir_.file("default.synonyms"));
    }
    std::vector<std::string> texts(const Keyword_index::Query& query) {
        std::vector<std::string> out;
        for (const Keyword& k : query.keywords)
            out.push_back(k.text_);
        return out;
    }

    testing_support::TempDir dir_;
    Store2_pager pager_{dir_.path()};
    Global_dataset gds_;
};

TEST_F(Query_parse_test, SynonymFileForms) {
    // Of these groups the expected count of 3 matches st, str and ave each mapped to its group's
    // first word; the one-word group, the group holding a number and the bare string add none.
    const std::string groups = R"("Synonyms": [["street", "st", "str"], ["avenue", "ave"], ["x"], [1, "one"], "bad"])";
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t entries;
    } cases[] = {
        {"plain", "{\"Usage\": \"Synonym list\", " + groups + "}", 3},
        {"byte-order mark", "\xEF\xBB\xBF{\"Usage\": \"Synonym list\", " + groups + "}", 3},
        {"other usage", "{\"Usage\": \"UI language\", " + groups + "}", 0},
        {"malformed", "{\"Usage\": \"Synonym list\", " + groups, 0},
        {"not an object", "[1, 2]", 0},
        {"oversized", std::string(Keyword_index::max_synonym_file_bytes + 1, ' '), 0},
    };
    // Cases load one after another, so a 0 after "plain" shows that a rejected file leaves the
    // table empty rather than keeping the previous load.
    for (const Case& c : cases) {
        load(c.bytes);
        EXPECT_EQ(gds_.keyword_index().synonyms().size(), c.entries) << c.what;
    }
    // A file that does not exist also empties the table.
    gds_.keyword_index().load_synonym_table(dir_.file("missing.synonyms"));
    EXPECT_TRUE(gds_.keyword_index().synonyms().empty());
}

TEST_F(Query_parse_test, CanonicalizationByTheGreatestKeyNotAfterTheWord) {
    const Keyword_index::Synonym_table table = {{"st", "street"}};
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {"st main", "street main"},
        {"  St, main", "  street, main"},
        {"street", "streetreet"},  // "st" is the greatest key before "street" and a prefix of it
        {"main", "main"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Keyword_index::Query::canonicalize_synonyms(c.input, &table), c.output) << c.input;
    // With no table the text comes back unchanged.
    EXPECT_EQ(Keyword_index::Query::canonicalize_synonyms("st main", nullptr), "st main");
}

TEST_F(Query_parse_test, FreeTextSplitsAtSeparators) {
    const auto query = gds_.keyword_index().make_query("  Main-St. 12А,");
    EXPECT_EQ(texts(*query), (std::vector<std::string>{"Main", "St", "12А"}));
    // The Cyrillic capital А is lowered to а, so case mapping reaches beyond ASCII.
    EXPECT_EQ(query->keywords[2].normalized_, "12а");
    EXPECT_TRUE(query->keywords[2].short_number_);
    // Position of "St" in "  Main-St. 12А,": two spaces, "Main" at 2 to 5, '-' at 6, so 'S' is at
    // 7.
    EXPECT_EQ(query->keywords[1].position_, 7u);
    EXPECT_TRUE(gds_.keyword_index().make_query(" ,.;- ")->keywords.empty());
    EXPECT_EQ(query->house_layers.size(), 4u);
}

TEST_F(Query_parse_test, DigitsMakeShortNumbersUpToFour) {
    // "12" has two digits and is a short number; "123456" has six, more than four, so it only has
    // a digit.
    const auto query = gds_.keyword_index().make_query("12 123456 ab");
    EXPECT_TRUE(query->keywords[0].has_digit_ && query->keywords[0].short_number_);
    EXPECT_TRUE(query->keywords[1].has_digit_);
    EXPECT_FALSE(query->keywords[1].short_number_);
    EXPECT_FALSE(query->keywords[2].has_digit_);
    EXPECT_TRUE(query->keywords[0].allowed_next_codepoints_.empty());
}

TEST_F(Query_parse_test, StructuredKeywordsBuildTheTextAndKeepHouseTextsWhole) {
    const auto query = gds_.keyword_index().make_query(
        std::vector<Structured_keyword>{{"Main Street", {}}, {"12 a", {}}});
    EXPECT_EQ(query->text, "Main Street 12 a");
    // An empty layer set counts as house layers only: the text stays whole.
    EXPECT_EQ(texts(*query), (std::vector<std::string>{"Main Street", "12 a"}));
    // The text is "Main Street 12 a", 16 bytes, so the second keyword's position is 16.
    EXPECT_EQ(query->keywords[1].position_, query->text.size());
}

TEST_F(Query_parse_test, MatchingNumbersByTheirDigitRun) {
    const Keyword twelve("12", "12", 0, 2, {});
    const Keyword letter("a12", "a12", 0, 3, {});
    EXPECT_TRUE(twelve.matches_number("12а"));
    EXPECT_FALSE(twelve.matches_number("1"));
    EXPECT_TRUE(letter.matches_number("12b"));
    const Keyword word("mai", "mai", 0, 3, {});
    EXPECT_TRUE(word.matches_number("Main"));
}

TEST_F(Query_parse_test, AQueryKeepsAtMostThirtyTwoKeywords) {
    std::string text;
    // Forty words are typed; only the first 32 are kept, so the last is "w31", the 32nd.
    for (int i = 0; i < 40; ++i)
        text += "w" + std::to_string(i) + " ";
    const auto query = gds_.keyword_index().make_query(text);
    ASSERT_EQ(query->keywords.size(), Keyword_index::max_keywords);
    EXPECT_EQ(query->keywords.back().text_, "w31");
}

TEST_F(Query_parse_test, AKeyTooLongForTheSearchBoundsIsRefused) {
    // A key of exactly max_key_bytes is accepted and one byte more throws E_assertion_failed.
    EXPECT_NO_THROW(gds_.keyword_index().make_query(std::string(Keyword::max_key_bytes, 'a')));
    EXPECT_THROW(gds_.keyword_index().make_query(std::string(Keyword::max_key_bytes + 1, 'a')),
                 E_assertion_failed);
}

TEST_F(Query_parse_test, MalformedUtf8IsCutNotDecodedPastItsEnd) {
    // The length 11 keeps "main " (5 bytes), the lone 0xD0 lead (1) and " stre" (5); nothing after
    // the malformed byte becomes a keyword.
    const auto query = gds_.keyword_index().make_query(std::string("main \xD0 street", 11));
    EXPECT_EQ(texts(*query), (std::vector<std::string>{"main"}));
}

}  // namespace
