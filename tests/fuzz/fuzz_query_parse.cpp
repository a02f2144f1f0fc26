// Fuzzes the parsing of typed search text: synonym canonicalization, word
// splitting, keyword construction (no map open) and matching a text against
// the keywords. Checks that a query never holds more keywords than its
// limit, that every free-text keyword lies inside the canonical text, and
// that a text always matches the keywords parsed from it.
//
// Input: byte 0 bit 0 picks the structured form (the rest split at zero
// bytes into up to 40 keywords, each with no layer), else the rest is one
// free text. Run with -max_len=5000.

#include <utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "navcore_env.h"
#include "navcore_exceptions.h"
#include "navcore_global_dataset.h"
#include "navcore_keyword_index.h"
#include "navcore_name_match.h"
#include "navcore_store_pager.h"
#include "navcore_tools.h"

namespace {

using namespace navcore;

void check(bool condition) {
    if (!condition)
        std::abort();
}

struct Engine {
    Engine() : pager(make_engine_temp_dir()) {
        Env_update update(true);
        update->pager = &pager;
        update->gds = &gds;
        update->dataset_tables = &gds.tables();
    }
    Store2_pager pager;
    Global_dataset gds;
};

const Keyword_index::Synonym_table synonyms = {
    {"st", "street"}, {"ул", "улица"}, {"пр", "проспект"}, {"ave", "avenue"}, {"d", "дом"}};

void parse_free_text(const std::string& text) {
    const std::string clean = sanitize_utf8(text);
    const std::string canonical = Keyword_index::Query::canonicalize_synonyms(clean, &synonyms);
    check(utf8::is_valid(canonical.begin(), canonical.end()));
    Keyword_index::Query query(canonical, nullptr);
    check(query.keywords.size() <= Keyword_index::max_keywords);
    for (const Keyword& keyword : query.keywords) {
        check(keyword.position_ + keyword.length_ <= canonical.size());
        check(keyword.text_ == canonical.substr(keyword.position_, keyword.length_));
        check(keyword.short_number_ <= keyword.has_digit_);
    }
    check(keywords_in_text(query.keywords, canonical));
}

void parse_structured(const std::string& bytes) {
    std::vector<Structured_keyword> list;
    std::size_t start = 0;
    while (start <= bytes.size() && list.size() < 40) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        list.push_back({sanitize_utf8(bytes.substr(start, end - start)), {}});
        start = end + 1;
    }
    Keyword_index::Query query(list, &synonyms);
    check(query.keywords.size() <= Keyword_index::max_keywords);
    check(utf8::is_valid(query.text.begin(), query.text.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Engine engine;
    if (size == 0 || size > 5000)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        if (data[0] & 1)
            parse_structured(rest);
        else
            parse_free_text(rest);
    } catch (const E_assertion_failed&) {
        // A keyword whose key does not fit the search bounds is refused.
    }
    return 0;
}
