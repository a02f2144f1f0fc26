#pragma once
// The canonical form of keywords: how search texts and stored keywords are
// compared. Every step decodes UTF-8 with utfcpp's validating iteration
// (a malformed sequence raises utf8::exception where a step decodes it).
//
// Separators: TAB, LF, VT, FF, CR, SPACE, U+00A0 and / \ , . : ; - U+2116
// " ' ? ( ) #. Nothing else (not other Unicode spaces or dashes).
// Canonical form = trim leading separators, lower-case, then fold: every run
// of separators becomes one TAB and U+0451 becomes U+0435. A text of
// separators only has the empty canonical form.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace navcore {

bool is_keyword_separator(char32_t c);
std::string trim_keyword_separators(const char* begin, const char* end);
// ASCII letters folded directly; any other text through the wide-character
// lower-casing of the C.UTF-8 locale (Latin, Cyrillic and the other scripts).
std::string make_lower_string(const std::string& text);
std::string normalize_keyword_text(const std::string& text);
std::string normalize_keyword(const std::string& text);
// Calls word(offset, length) for every run of non-separator code points, in
// text order (bytes of text).
void for_each_keyword_word(const std::string& text, const std::function<void(std::size_t, std::size_t)>& word);
// Appends the canonical form of every word, in text order; never clears out.
void split_keyword_words(const std::string& text, std::vector<std::string>& out);

}  // namespace navcore
