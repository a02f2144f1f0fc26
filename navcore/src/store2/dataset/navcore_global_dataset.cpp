/*
 * Merges the metadata of each registered database into global records. These cover languages,
 * layers, name classes and hierarchy tags, each keyed by a global id that keeps a map back to the
 * per-database local ids. Record reads take records_mutex_ shared and writes take it exclusively.
 * Spatial work and the index map use the separate mutex_. Registration reads metadata, adds
 * predefined tags, rebuilds the tag keyword index and marks the bounding-box cache stale, in that
 * order. Path queries serve some administrative layers from that cache and read the other layers
 * from index pages.
 */
#include "navcore_global_dataset.h"

#include <utf8.h>

#include <limits>
#include <mutex>

#include "navcore_env.h"
#include "navcore_geodesy.h"
#include "navcore_keyword.h"
#include "navcore_keyword_index.h"
#include "navcore_log.h"
#include "navcore_path_queries.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_store_pager.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

// A tag interned in every database under a fixed index, with a name and a localized display name.
struct Predefined_tag {
    std::uint32_t index;
    const char* name;
    const char* localized;
};

constexpr Predefined_tag predefined_tags[] = {
    {10000, "navcore_item_0", "дом"},
    {10001, "navcore_item_1", "строение"},
    {10002, "navcore_item_2", "владение"},
};

bool begins_with(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Grows the rectangle by the geographic box of each index item that holds a wanted layer.
class Bbox_page_sink : public Page_parser {
public:
    // The output is reset here so that each min/max update starts from the empty rectangle.
    explicit Bbox_page_sink(Geo_rect& out) : out_(out) { out_ = Geo_rect::empty_rect(); }

    bool parse_page(const std::uint8_t*, int, Page_id, const Rect& rect, std::uint64_t, std::uint32_t&) override {
        // All four corners are converted, because a projected rectangle's extremes in longitude
        // and latitude can come from any corner.
        for (const std::int32_t x : {rect.left, rect.right})
            for (const std::int32_t y : {rect.top, rect.bottom}) {
                double lon = 0;
                double lat = 0;
                Map_global_csys::world_to_lon_lat(x, y, lon, lat);
                out_.west = std::min(out_.west, lon);
                out_.east = std::max(out_.east, lon);
                out_.south = std::min(out_.south, lat);
                out_.north = std::max(out_.north, lat);
            }
        return true;
    }

private:
    Geo_rect& out_;
};

}  // namespace

Geo_rect Geo_rect::empty_rect() {
    // Every edge starts at the largest double or its negative, so the first min/max updates
    // replace them with real coordinates.
    const double big = std::numeric_limits<double>::max();
    return {big, big, -big, -big};
}

Global_dataset::Global_dataset()
    : mutex_("Sp_index::mutex"), keyword_index_(std::make_shared<Keyword_index>(*this)) {}

Global_dataset::~Global_dataset() = default;

std::uint32_t Global_dataset::register_db(std::uint32_t db) {
    Scoped_perf_timer timer("Global_dataset::register_db()", 0);
    // Metadata must be read first, since predefined tags look up a language and layers by name.
    // The keyword index is rebuilt only after all names are set.
    read_packed_metadata(db);
    add_predefined_hier_tags(db);
    update_hier_tag_keyword_index();
    return invalidate_bbox_cache(db);
}

std::uint32_t Global_dataset::invalidate_bbox_cache(std::uint32_t db) {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    // The cache is only marked here; check_bbox_cache refills it on the next cached query.
    bbox_cache_.needs_filling = true;
    return db;
}

// ---- metadata record ------------------------------------------------------------------

void Global_dataset::read_packed_metadata(std::uint32_t db) {
    Scoped_perf_timer timer("Global_dataset::read_packed_metadata", 0);
    // The metadata record sits at a fixed page index within the database.
    Map_hier_page_stream stream(make_page_id(db, Store2_pager::default_metadata_record_page_index), 0, 0, false,
                                false);
    Packed_map_reader reader(stream);
    std::uint32_t format = 0;
    std::uint32_t langs = 0;
    std::uint32_t layers = 0;
    std::uint32_t name_classes = 0;
    std::uint32_t tags = 0;
    // The header holds a format word, a language count only when the format is not 0, then layer,
    // name-class and tag counts. Format 0 therefore has no language section.
    if (!reader.read_varint32(format) || (format != 0 && !reader.read_varint32(langs)) ||
        !reader.read_varint32(layers) || !reader.read_varint32(name_classes) || !reader.read_varint32(tags)) {
        // On a bad header nothing is stored. Later read failures return early and keep the records
        // read so far.
        NAVCORE_PACKED_MAP_ABORT();
        return;
    }
    // One exclusive lock covers every record written from here on.
    std::unique_lock<std::shared_mutex> lock(records_mutex_);
    for (std::uint32_t i = 0; i < langs; ++i) {
        std::uint32_t index = 0;
        std::string name;
        if (!reader.read_varint32(index) || !reader.read_prefixed_string(name)) {
            NAVCORE_PACKED_MAP_ABORT();
            return;
        }
        intern_lang(db, index, name);
    }
    for (std::uint32_t i = 0; i < layers; ++i) {
        std::uint32_t index = 0;
        std::uint32_t type = 0;
        std::string name;
        if (!reader.read_varint32(index) || !reader.read_varint32(type) || !reader.read_prefixed_string(name)) {
            NAVCORE_PACKED_MAP_ABORT();
            return;
        }
        tables_.add_layer(db, index, name, type);
    }
    for (std::uint32_t i = 0; i < name_classes; ++i)
        if (!read_name_class(reader, db))
            return;
    for (std::uint32_t i = 0; i < tags; ++i)
        if (!read_hier_tag(reader, db))
            return;
}

bool Global_dataset::read_name_class(Packed_map_reader& reader, std::uint32_t db) {
    std::uint32_t index = 0;
    // This field is read only to advance past it.
    std::uint32_t unused = 0;
    std::uint32_t entries = 0;
    std::string name;
    if (!reader.read_varint32(index) || !reader.read_varint32(unused) || !reader.read_prefixed_string(name) ||
        !reader.read_varint32(entries))
        return NAVCORE_PACKED_MAP_ABORT();
    const Obj_id id = intern_name_class(db, index, name);
    for (std::uint32_t e = 0; e < entries; ++e) {
        std::uint32_t lang = 0;
        Name_class_entry entry;
        if (!reader.read_varint32(lang))
            return NAVCORE_PACKED_MAP_ABORT();
        // Reads each string of the entry in order. format_by_name_class uses slots 0 and 2 as the
        // full prefix and suffix, and slots 1 and 3 as the brief ones.
        for (std::string& text : entry)
            if (!reader.read_prefixed_string(text))
                return NAVCORE_PACKED_MAP_ABORT();
        // Entries are keyed by the global language id, which is how format_by_name_class looks
        // them up.
        name_classes_[obj_id_integral(id)].entries[tables_.global_obj_id(make_lang_id(std::int32_t(lang), db))] =
            entry;
    }
    return true;
}

bool Global_dataset::read_hier_tag(Packed_map_reader& reader, std::uint32_t db) {
    std::uint32_t index = 0;
    std::uint32_t types = 0;
    std::uint32_t names = 0;
    std::uint32_t keywords = 0;
    std::uint32_t layers = 0;
    std::string name;
    if (!reader.read_varint32(index) || !reader.read_varint32(types) || !reader.read_prefixed_string(name) ||
        !reader.read_varint32(names) || !reader.read_varint32(keywords) || !reader.read_varint32(layers))
        return NAVCORE_PACKED_MAP_ABORT();
    const Obj_id tag = intern_hier_tag(db, index, name, types);
    for (std::uint32_t i = 0; i < names; ++i) {
        std::uint32_t lang = 0;
        std::string text;
        if (!reader.read_varint32(lang) || !reader.read_prefixed_string(text))
            return NAVCORE_PACKED_MAP_ABORT();
        set_hier_tag_name(tag, make_lang_id(std::int32_t(lang), db), text);
    }
    // The reference is taken after interning, which may resize hier_tags_, and nothing below
    // resizes it again.
    Hier_tag_record& record = hier_tags_[obj_id_integral(tag)];
    for (std::uint32_t i = 0; i < keywords; ++i) {
        std::string text;
        if (!reader.read_prefixed_string(text))
            return NAVCORE_PACKED_MAP_ABORT();
        record.keywords.insert(text);
    }
    for (std::uint32_t i = 0; i < layers; ++i) {
        std::uint32_t layer = 0;
        if (!reader.read_varint32(layer))
            return NAVCORE_PACKED_MAP_ABORT();
        const Obj_id global = tables_.global_obj_id(make_layer_id(std::int32_t(layer), db));
        // Layers this database never declared have no global id and are left out.
        if (global != null_obj_id)
            record.layers.insert(global);
    }
    return true;
}

Obj_id Global_dataset::intern_lang(std::uint32_t db, std::uint32_t index, const std::string& name) {
    const Obj_id id = tables_.add_lang(db, index, name);
    // Names are stored lowercased so find_lang_id matches case-insensitively. emplace keeps the
    // first id stored for a name.
    langs_by_name_.emplace(make_lower_string(name), id);
    lang_local_ids_[id][db] = make_lang_id(std::int32_t(index), db);
    return id;
}

Obj_id Global_dataset::intern_name_class(std::uint32_t db, std::uint32_t index, const std::string& name) {
    const Obj_id id = tables_.add_nameclass(db, index, name);
    // The vector is indexed directly by the global id's integral value, so it grows to reach it.
    if (obj_id_integral(id) >= name_classes_.size())
        name_classes_.resize(obj_id_integral(id) + 1);
    name_classes_[obj_id_integral(id)].local_ids[db] = make_nameclass_id(std::int32_t(index), db);
    return id;
}

Obj_id Global_dataset::intern_hier_tag(std::uint32_t db, std::uint32_t index, const std::string& name,
                                       std::uint32_t types) {
    const Obj_id id = tables_.add_hier_tag(db, index, name);
    // Name and id are written only into the last slot added when the vector grows. A later
    // database with the same tag keeps the first name.
    if (obj_id_integral(id) >= hier_tags_.size()) {
        hier_tags_.resize(obj_id_integral(id) + 1);
        hier_tags_.back().name = name;
        hier_tags_.back().id = id;
    }
    Hier_tag_record& record = hier_tags_[obj_id_integral(id)];
    // Type bits accumulate across databases.
    record.types |= types;
    record.local_ids[db] = make_hier_tag_id(std::int32_t(index), db);
    return id;
}

void Global_dataset::set_hier_tag_name(Obj_id tag, Obj_id local_lang, const std::string& text) {
    hier_tags_[obj_id_integral(tag)].names[tables_.global_obj_id(local_lang)] = text;
}

void Global_dataset::add_predefined_hier_tags(std::uint32_t db) {
    Scoped_perf_timer timer("Global_dataset::add_predefined_hier_tags()", 0);
    // find_lang_id and select_layers run before the exclusive lock, since find_lang_id itself
    // takes records_mutex_ shared.
    const Obj_id ru = find_lang_id("ru_RU");
    const Obj_id local_ru = ru == null_obj_id ? null_obj_id : local_id(ru, db);
    const Obj_id lang = make_lang_id(std::int32_t(obj_id_integral(local_ru)), db);
    const Layer_id_set houses = select_layers([](const std::string& name, const Layer_record&) {
        return wildcard_match(name.c_str(), "struct:building*") || wildcard_match(name.c_str(), "struct:address*");
    });
    std::unique_lock<std::shared_mutex> lock(records_mutex_);
    for (const Predefined_tag& predefined : predefined_tags) {
        const Obj_id tag = intern_hier_tag(db, predefined.index, predefined.name, Hier_tag_record::type_item);
        set_hier_tag_name(tag, lang, predefined.localized);
        // Each registration replaces the predefined tags' layers with the building and address
        // layers known at that time.
        hier_tags_[obj_id_integral(tag)].layers = houses;
    }
}

void Global_dataset::update_hier_tag_keyword_index() {
    Scoped_perf_timer timer("Global_dataset::update_hier_tag_keyword_index()", 0);
    std::unique_lock<std::shared_mutex> lock(records_mutex_);
    // Rebuilt from scratch from every name of every record, lowercased for prefix matching.
    hier_tag_keywords_.clear();
    for (const Hier_tag_record& record : hier_tags_)
        for (const auto& name : record.names)
            hier_tag_keywords_.emplace(make_lower_string(name.second), record.id);
}

// ---- lookups ------------------------------------------------------------------------------

Obj_id Global_dataset::local_id(Obj_id global, std::uint32_t db) const {
    // Null ids and ids that already carry a database slot are returned unchanged. Database 0 is
    // resolved through the pager.
    if (global == null_obj_id || obj_id_db_slot(global) != 0)
        return global;
    if (db == 0)
        db = get_navcore_env().pager->resolve_db(0);
    std::shared_lock<std::shared_mutex> lock(records_mutex_);
    const std::map<std::uint32_t, Obj_id>* locals = nullptr;
    const std::uint32_t index = obj_id_integral(global);
    switch (obj_id_type(global)) {
    case o_lang: {
        const auto found = lang_local_ids_.find(global);
        locals = found == lang_local_ids_.end() ? nullptr : &found->second;
        break;
    }
    case o_hier_tag:
        locals = index < hier_tags_.size() ? &hier_tags_[index].local_ids : nullptr;
        break;
    case o_nameclass:
        locals = index < name_classes_.size() ? &name_classes_[index].local_ids : nullptr;
        break;
    case o_layer:
        // Layer mappings are kept by the tables, not in these records.
        return tables_.layer_local_id(global, db);
    default:
        break;
    }
    if (locals == nullptr)
        return null_obj_id;
    const auto found = locals->find(db);
    // Null means this database has no local counterpart.
    return found == locals->end() ? null_obj_id : found->second;
}

Obj_id Global_dataset::find_lang_id(const std::string& name) const {
    std::shared_lock<std::shared_mutex> lock(records_mutex_);
    const auto found = langs_by_name_.find(make_lower_string(name));
    return found == langs_by_name_.end() ? null_obj_id : found->second;
}

Obj_id Global_dataset::find_layer_id(const std::string& name) const {
    // Compares lowercased names and returns the first match in the set's order, or null.
    const Layer_id_set found = select_layers([&name](const std::string& layer, const Layer_record&) {
        return make_lower_string(layer) == make_lower_string(name);
    });
    return found.empty() ? null_obj_id : *found.begin();
}

std::uint32_t Global_dataset::hier_tag_count() const {
    std::shared_lock<std::shared_mutex> lock(records_mutex_);
    return std::uint32_t(hier_tags_.size());
}

Hier_tag_record Global_dataset::hier_tag_record(Obj_id tag_id) const {
    // The tag id is converted to its global form first, and a copy of the record is returned, or
    // an empty record if none exists.
    const Obj_id global = tables_.global_hier_tag_id(tag_id);
    std::shared_lock<std::shared_mutex> lock(records_mutex_);
    const std::uint32_t index = obj_id_integral(global);
    return global != null_obj_id && index < hier_tags_.size() ? hier_tags_[index] : Hier_tag_record();
}

std::string Global_dataset::hier_tag_name(Obj_id tag_id) const { return hier_tag_record(tag_id).name; }

std::unordered_set<Obj_id> Global_dataset::match_hier_tags(const std::string& prefix,
                                                           std::set<std::uint32_t>* allowed_next) const {
    const std::unordered_set<std::uint32_t> dbs = get_navcore_env().pager->opened_dbs();
    std::unordered_set<Obj_id> matched;
    std::shared_lock<std::shared_mutex> lock(records_mutex_);
    // Walks the sorted keywords from the first key not less than the prefix and stops at the first
    // key that does not start with it. Keys are lowercase, but the prefix is used as given.
    for (auto it = hier_tag_keywords_.lower_bound(prefix);
         it != hier_tag_keywords_.end() && begins_with(it->first, prefix); ++it) {
        NAVCORE_ASSERT(it->second != null_obj_id);
        const Hier_tag_record& record = hier_tags_[obj_id_integral(it->second)];
        // Tags that have no layers never match.
        if (record.layers.empty())
            continue;
        matched.insert(record.id);
        // Both the global id and each opened database's local id are inserted, so callers can test
        // either kind.
        for (const std::uint32_t db : dbs) {
            const auto local = record.local_ids.find(db);
            if (local != record.local_ids.end())
                matched.insert(local->second);
        }
        // Records the code point that follows the prefix. Example: prefix "ab" and keyword "abc"
        // insert the code point of "c".
        if (allowed_next != nullptr && it->first.size() > prefix.size()) {
            auto next = it->first.begin() + std::ptrdiff_t(prefix.size());
            allowed_next->insert(utf8::next(next, it->first.end()));
        }
    }
    return matched;
}

// ---- names --------------------------------------------------------------------------------

std::string Global_dataset::format_name(const Name_view& name, Name_format format, Obj_id tag_id) const {
    // Bare format, a missing language or empty text return the text unchanged.
    if (format == name_bare || name.lang_id == null_obj_id || name.text.empty())
        return name.text;
    try {
        if (name.nameclass_id != null_obj_id)
            return format_by_name_class(name, format);
        // Without a name class, the tag's name in the name's language, or its fallback name, is
        // appended in parentheses. This is skipped when the text already contains it, compared
        // case-insensitively.
        if (tag_id != null_obj_id) {
            const Hier_tag_record tag = hier_tag_record(tag_id);
            const auto localized = tag.names.find(tables_.global_obj_id(name.lang_id));
            const std::string& tag_name = localized != tag.names.end() ? localized->second : tag.fallback_name;
            if (!tag_name.empty() &&
                make_lower_string(name.text).find(make_lower_string(tag_name)) == std::string::npos)
                return name.text + " (" + tag_name + ")";
        }
    } catch (const std::exception& e) {
        // Any exception is logged and the plain text is returned.
        se_log_err("Global_dataset::format_name(%s lang %s nameclass %s, %d): exception %s", name.text.c_str(),
                   format_obj_id(name.lang_id).c_str(), format_obj_id(name.nameclass_id).c_str(), int(format),
                   e.what());
    }
    return name.text;
}

std::string Global_dataset::format_by_name_class(const Name_view& name, Name_format format) const {
    const Obj_id nameclass = tables_.global_obj_id(name.nameclass_id);
    Obj_id lang = name.lang_id;
    // A language id of type 0 is rebuilt as a language id in slot 0 before it is made global.
    if (obj_id_type(lang) == 0)
        lang = make_lang_id(std::int32_t(obj_id_integral(lang)), 0);
    lang = tables_.global_obj_id(lang);
    Name_class_entry entry;
    {
        std::shared_lock<std::shared_mutex> lock(records_mutex_);
        const std::uint32_t index = obj_id_integral(nameclass);
        if (nameclass != null_obj_id && index < name_classes_.size()) {
            const auto found = name_classes_[index].entries.find(lang);
            if (found != name_classes_[index].entries.end())
                entry = found->second;
        }
    }
    // Brief format uses slots 1 and 3, full format slots 0 and 2.
    const std::string& prefix = format == name_brief ? entry[1] : entry[0];
    const std::string& suffix = format == name_brief ? entry[3] : entry[2];
    std::string out;
    // The prefix is skipped when the text already starts with either the brief or full form.
    // Example: with full prefix "Mount", brief "Mt." and text "Mt. Hood", the full result stays
    // "Mt. Hood".
    if (!prefix.empty() && !begins_with(name.text, entry[1]) && !begins_with(name.text, entry[0]))
        out = prefix + " ";
    out += name.text;
    if (!suffix.empty() && !ends_with(name.text, entry[3]) && !ends_with(name.text, entry[2]))
        out += " " + suffix;
    return out;
}

Geo_rect Global_dataset::db_bbox(std::uint32_t db) {
    Geo_rect extent = Geo_rect::empty_rect();
    const Layer_id_set regions = select_layers([](const std::string& name, const Layer_record&) {
        // Uses every admin layer except the country layer. The extent comes from index item
        // rectangles, not from path geometry.
        return wildcard_match(name.c_str(), "admin:*") && !wildcard_match(name.c_str(), "admin:country");
    });
    Timed_mutex_lock lock(mutex_, "navcore_map_dataset:1935");
    Sp_index::Rect_overlap everywhere(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    Bbox_page_sink sink(extent);
    // A query over the whole coordinate range, restricted to this one database.
    query_paths(*this, everywhere, {db}, regions, sink, true, false, nullptr);
    return extent;
}

void Global_dataset::unregister_db(std::uint32_t db) {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    bbox_cache_.needs_filling = true;
    // The database's spatial index is dropped and the cache is marked for refilling.
    indexes_.erase(db);
}

std::shared_ptr<Sp_index> Global_dataset::get_sp_index(std::uint32_t db) {
    const std::uint32_t slot = NAVCORE_CHECK_PTR(get_navcore_env().pager)->resolve_db(db);
    // An index is created on first request for each resolved slot.
    std::shared_ptr<Sp_index>& index = indexes_[slot];
    if (!index)
        index = std::make_shared<Sp_index>(slot);
    return index;
}

bool Global_dataset::check_bbox_cache() {
    // Returns false when the cache is already filled.
    if (!bbox_cache_.needs_filling)
        return false;
    Scoped_perf_timer timer("check_bbox_cache(): populate bbox cache", 0);
    bbox_cache_.entries.clear();
    bbox_cache_.entries.reserve(1024);
    // Only the country and region layers are cached.
    bbox_cache_.cached_layers = tables_.select_layers([](const std::string& name, const Layer_record&) {
        return wildcard_match(name.c_str(), "admin:country") || wildcard_match(name.c_str(), "admin:region");
    });
    Sp_index::Rect_overlap everywhere(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    Layer_id_set allowed = bbox_cache_.cached_layers;
    Path_bbox_collector collector(bbox_cache_.entries);
    Parse_paths<Path_bbox_collector> parser(*this, allowed, collector);
    query_paths(*this, everywhere, get_navcore_env().pager->opened_dbs(), bbox_cache_.cached_layers, parser, true,
                false, nullptr);
    se_log_info("check_bbox_cache(): %d items", int(bbox_cache_.entries.size()));
    // The cache is marked filled only after the fill completes.
    bbox_cache_.needs_filling = false;
    return true;
}

void Global_dataset::run_path_query(Sp_index::Query& query, const std::unordered_set<std::uint32_t>& dbs,
                                    Layer_id_set layers, Path_sink& sink, bool use_cache) {
    // check_bbox_cache takes no lock of its own, so it runs under mutex_ held here.
    Timed_mutex_lock lock(mutex_, "navcore_map_dataset:1908");
    if (use_cache) {
        check_bbox_cache();
        Rect box;
        query.bbox(box);
        for (const Bbox_cache_entry& entry : bbox_cache_.entries) {
            // Cached entries are kept only if they overlap the query box, belong to a database in
            // the set and have a wanted layer. A false return from the sink ends the whole query.
            if (!entry.box.intersects(box) || dbs.count(obj_id_db_slot(entry.id)) == 0 ||
                layers.count(tables_.global_obj_id(path_layer_id(entry.id))) == 0)
                continue;
            if (!sink.add_path(entry.id))
                return;
        }
    }
    // Page reading covers only the wanted layers that are not cached.
    const Layer_id_set remaining = set_difference(layers, bbox_cache_.cached_layers);
    Rect box;
    query.bbox(box);
    Path_rect_filter filter(sink, box);
    // The parser holds the remaining layers too: a page with both cached and
    // other layers must not report its cached paths a second time.
    Layer_id_set allowed = remaining;
    Parse_paths<Path_rect_filter> parser(*this, allowed, filter);
    query_paths(*this, query, dbs, remaining, parser, true, false, nullptr);
}

}  // namespace navcore
