// The demo map built from the Monaco extract, read back through the engine:
// the page store and its checks, the R-tree over the map block pages and the
// packed map reader. And the map builder as a program: the same input gives
// the same file but for its uuid, bad input leaves no file behind.

#include <gtest/gtest.h>

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "keyword_index_writer.h"
#include "navcore_bocu1.h"
#include "navcore_bt_ext.h"
#include "navcore_env.h"
#include "navcore_geodesy.h"
#include "navcore_gist_index.h"
#include "navcore_gist_store_pages.h"
#include "navcore_map_block.h"
#include "navcore_page_stream.h"
#include "navcore_rt_ext.h"
#include "navcore_store_pager.h"
#include "store_inspect_run.h"
#include "temp_dir.h"
#include "tool_run.h"

using namespace navcore;

namespace {

// OSM coordinates come in degrees, and lon_lat_to_world is fed radians, so each coordinate is
// multiplied by this factor first.
constexpr double degrees = 3.14159265358979323846 / 180.0;

struct Osm_way {
    osmium::object_id_type id;
    std::string name;
    std::vector<Point> points;
};

// The highways of an extract with at least two nodes (shorter ones make no
// path), with their coordinates in world units.
class Highway_collector : public osmium::handler::Handler {
public:
    // Node locations must already have been filled in by a handler that runs before this one in
    // the same apply call. Ways without a highway tag, or with fewer than two nodes, are dropped.
    void way(const osmium::Way& way) {
        if (!way.tags().has_key("highway") || way.nodes().size() < 2)
            return;
        // The name is empty when the way has no name tag; the tests use that to tell named ways
        // apart.
        Osm_way w{way.id(), way.tags().get_value_by_key("name", ""), {}};
        for (const osmium::NodeRef& n : way.nodes()) {
            const World_point p =
                Map_global_csys::lon_lat_to_world(n.location().lon() * degrees, n.location().lat() * degrees);
            w.points.push_back({p.x, p.y});
        }
        ways.push_back(std::move(w));
    }
    std::vector<Osm_way> ways;
};

std::vector<Osm_way> highways(const std::string& path) {
    // Node locations are kept in an in-memory index. locations is passed to apply before
    // collector, so each way's nodes have coordinates by the time collector sees it.
    osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location> index;
    osmium::handler::NodeLocationsForWays<decltype(index)> locations(index);
    Highway_collector collector;
    // Only nodes and ways are read; relations are never decoded.
    osmium::io::Reader reader(path, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way);
    osmium::apply(reader, locations, collector);
    reader.close();
    return collector.ways;
}

// type is the layer type reported by the reader, and the tests count type 2 as a road. source_id
// stays 0 unless path_road reports one.
struct Decoded_path {
    Obj_id id = null_obj_id;
    std::uint32_t type = 0;
    std::uint64_t source_id = 0;
    Obj_id hier_obj = null_obj_id;
    std::vector<std::string> names;
    std::vector<std::vector<Point>> segments;
};

// The reader's callbacks append to out. path starts a new record, and every later callback writes
// into out.back(), so path must arrive first for each record. Returning true asks the reader to go
// on.
struct Path_collector : Path_visitor {
    std::vector<Decoded_path>& out;
    explicit Path_collector(std::vector<Decoded_path>& paths) : out(paths) {}

    bool path(Obj_id id, std::uint32_t type, std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, std::int32_t,
              std::int32_t) {
        out.push_back({id, type, 0, null_obj_id, {}, {}});
        return true;
    }
    bool path_road(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                   std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t,
                   std::uint64_t source) {
        out.back().source_id = source;
        return true;
    }
    bool path_attr(Obj_id, std::uint32_t, int& mode, const Page_pos&) {
        // Every attribute is requested in attr_decode mode, and the name and hierarchy callbacks
        // below depend on that.
        mode = attr_decode;
        return true;
    }
    bool path_attr_name(Obj_id, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, const std::string& text) {
        out.back().names.push_back(text);
        return true;
    }
    bool path_attr_hier(Obj_id, std::uint32_t, std::uint32_t, Obj_id hier_obj, std::uint32_t) {
        out.back().hier_obj = hier_obj;
        return true;
    }
    bool path_seg(Obj_id, std::uint32_t, std::uint32_t) {
        out.back().segments.emplace_back();
        return true;
    }
    // A point goes into the segment that path_seg opened last.
    bool path_seg_point(std::int32_t x, std::int32_t y, std::uint32_t) {
        out.back().segments.back().push_back({x, y});
        return true;
    }
};

// Env_update wraps the change to the shared environment. Setting nullptr clears the pager again.
void set_env_pager(Store2_pager* pager) {
    Env_update update(true);
    get_navcore_env().pager = pager;
}

// A map database opened read-only with its R-tree, and the paths of its map
// block pages decoded on demand.
class Open_map {
public:
    // Members are initialised in their declaration order at the bottom of the class. pager_ needs
    // dir_'s path and pages_ needs pager_, so reordering those fields would break construction.
    explicit Open_map(const std::string& path)
        : pager_(dir_.path()), db_(pager_.open_db(path, false)), pages_(pager_), rtree_(pages_) {
        // The shared environment points at this object's pager until the destructor resets it.
        // Copying and moving are deleted, so exactly one object does that reset.
        set_env_pager(&pager_);
        rtree_.set_db(db_);
        EXPECT_EQ(rtree_.open("", Store2_pager::default_rtree_root_page_index, &rt_rect_ext), RCOK);
    }
    ~Open_map() { set_env_pager(nullptr); }
    Open_map(const Open_map&) = delete;
    Open_map& operator=(const Open_map&) = delete;
    Open_map(Open_map&&) = delete;
    Open_map& operator=(Open_map&&) = delete;

    // Map block pages whose R-tree rectangle holds the point.
    std::vector<Page_id> pages_at(Point p) {
        gist_cursor_t cursor;
        // The point becomes a zero-size rectangle with both x bounds p.x and both y bounds p.y.
        // The overlap query then returns every leaf whose rectangle touches it.
        const rt_query_t query(rt_query_t::overlap, rt_rect{double(p.x), double(p.x), double(p.y), double(p.y)});
        EXPECT_EQ(rtree_.fetch_init(cursor, &query, 0, 0), RCOK);
        std::vector<Page_id> out;
        const std::uint8_t* key;
        const std::uint8_t* data;
        int klen, dlen;
        bool eof = false;
        while (rtree_.fetch_buf(cursor, key, klen, data, dlen, eof) == RCOK && !eof)
            out.push_back(ext_page_to_page_id(load_u32(data), db_));
        // Releases the pages the cursor still holds pinned.
        rtree_.release_pages(cursor);
        return out;
    }

    const std::vector<Decoded_path>& paths_of(Page_id page) {
        // Each page is decoded on its first request and cached. std::map keeps elements in place,
        // so the returned reference stays valid across later calls.
        auto [it, added] = decoded_.try_emplace(page);
        if (added)
            decode(page, it->second);
        return it->second;
    }

    std::uint32_t tag_of(Page_id page) {
        // The page stays pinned only until return.
        Page_read_ptr pinned(pager_, page);
        return pinned->tag();
    }

    // The payloads of the keyword B-tree under keys that begin with a
    // canonical text, linked ones read from the record pages.
    std::vector<map_writer::Bytes> keyword_payloads(const std::string& canonical) {
        gist_index_t keywords(pages_);
        keywords.set_db(db_);
        EXPECT_EQ(keywords.open("", Store2_pager::default_keyword_btree_root_page_index, &bt_str_ext), RCOK);
        std::string key;
        // Keys are stored BOCU-1 encoded, so the search text is encoded the same way before the
        // prefix query.
        navcore_Bocu1FromUnicode(canonical, key);
        const std::unique_ptr<bt_query_t> query = bt_query_t::prefix(key.c_str());
        gist_cursor_t cursor;
        EXPECT_EQ(keywords.fetch_init(cursor, query.get(), 0, 0), RCOK);
        std::vector<map_writer::Bytes> out;
        const std::uint8_t* k;
        const std::uint8_t* data;
        int klen, dlen;
        bool eof = false;
        while (keywords.fetch_buf(cursor, k, klen, data, dlen, eof) == RCOK && !eof) {
            // When bit 25 of the header is set, the payload is read from the record pages. Bytes
            // 4-6 give a 24-bit page index, bytes 7-8 a 16-bit offset, and the header's low 24
            // bits the length. Otherwise the leaf data itself is the payload.
            const std::uint32_t header = load_u32(data);
            if (header & (1u << 25))
                out.push_back(
                    record_bytes(data[4] | data[5] << 8 | data[6] << 16, data[7] | data[8] << 8, header & 0xFFFFFF));
            else
                out.emplace_back(data, data + dlen);
        }
        keywords.release_pages(cursor);
        return out;
    }

    // n bytes of the record stream from a page and payload offset on.
    map_writer::Bytes record_bytes(std::uint32_t page_index, std::uint32_t offset, std::uint32_t n) {
        map_writer::Bytes out;
        Page_id page = make_page_id(db_, page_index);
        while (out.size() < n && page != null_page_id) {
            Page_read_ptr pinned(pager_, page);
            const std::uint8_t* payload = pinned.bytes() + 20;
            const std::uint32_t take = std::min<std::uint32_t>(n - std::uint32_t(out.size()), 8192 - 20 - offset);
            out.insert(out.end(), payload + offset, payload + offset + take);
            offset = 0;
            page = ext_page_to_page_id(load_u32(pinned.bytes() + 12), db_);
        }
        return out;
    }

    Page_id db_page(std::uint32_t index) const { return make_page_id(db_, index); }

private:
    // Each item on the page covers the bytes from its offset to the next item's offset. The last
    // item gets 0 as its end. Every read pins the page in its own scope, so no pin is held while
    // the stream and the reader run.
    void decode(Page_id page, std::vector<Decoded_path>& out) {
        std::uint32_t items;
        {
            Page_read_ptr pinned(pager_, page);
            items = pinned->item_count();
        }
        for (std::uint32_t i = 0; i < items; ++i) {
            std::uint32_t start, finish, layer;
            {
                Page_read_ptr pinned(pager_, page);
                start = pinned->item_offset(i);
                finish = i + 1 < items ? pinned->item_offset(i + 1) : 0;
                layer = pinned->item_layer(i);
            }
            Map_path_page_stream stream(page, int(start), int(finish), false, false);
            Packed_map_reader reader(stream);
            Path_collector collector(out);
            // The past_first_buffer check comes after read_path. A path whose record ran on into
            // later buffers is therefore collected whole, and then the loop ends for this item.
            while (reader.read_path(collector, layer) && !reader.past_first_buffer()) {
            }
        }
    }

    testing_support::TempDir dir_;
    Store2_pager pager_;
    std::uint32_t db_;
    Gist_store_pages pages_;
    gist_index_t rtree_;
    std::map<Page_id, std::vector<Decoded_path>> decoded_;
};

TEST(MapBuilderMonaco, DemoMapPassesEveryPageAndTreeCheck) {
    // Runs the store inspector on the demo map. It must exit with 0, report no damaged pages, find
    // no problems in the trees rooted at pages 2, 4, 5 and 6, and show the monaco dataset name in
    // the metadata.
    const tool_test::Tool_run run = store_inspect_test::inspect(DEMO_MAP_PATH);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\ndamaged: 0\n"), std::string::npos);
    for (int root : {2, 4, 5, 6})
        EXPECT_NE(run.output.find("tree at page " + std::to_string(root) + ": 0 problems"), std::string::npos);
    EXPECT_NE(run.output.find("\"dataset:name\":\"monaco\""), std::string::npos);
}

TEST(MapBuilderMonaco, EveryHighwayIsFoundAroundItsFirstNodeWithItsOsmGeometry) {
    const std::vector<Osm_way> ways = highways(MONACO_EXTRACT_PATH);
    // This lower bound keeps a failed or empty read of the extract from passing the test.
    ASSERT_GT(ways.size(), 2500u);
    Open_map map(DEMO_MAP_PATH);
    std::size_t found = 0;
    std::size_t roads = 0;
    std::size_t named = 0;
    for (const Osm_way& way : ways) {
        const Decoded_path* match = nullptr;
        // A path matches when it has one segment with the same points in the same order and, for
        // type 2, the way's id as its source id. If several paths match, the last one found is
        // kept.
        for (Page_id page : map.pages_at(way.points.front()))
            for (const Decoded_path& p : map.paths_of(page))
                if (p.segments.size() == 1 && p.segments[0].size() == way.points.size() &&
                    std::equal(way.points.begin(), way.points.end(), p.segments[0].begin(),
                               [](Point a, Point b) { return a.x == b.x && a.y == b.y; }) &&
                    (p.type != 2 || p.source_id == std::uint64_t(way.id)))
                    match = &p;
        EXPECT_NE(match, nullptr) << "way " << way.id;
        if (!match)
            continue;
        ++found;
        // The comparison adds 1 for a road and 0 for anything else.
        roads += match->type == 2;
        if (!way.name.empty()) {
            ++named;
            EXPECT_NE(std::find(match->names.begin(), match->names.end(), way.name), match->names.end());
            ASSERT_NE(match->hier_obj, null_obj_id) << "way " << way.id;
            // The page holding a named path's hierarchy object must carry tag 4.
            EXPECT_EQ(map.tag_of(obj_id_page_id(match->hier_obj)), 4u);  // a record page
        }
    }
    EXPECT_EQ(found, ways.size());
    EXPECT_GT(roads, 1500u);
    EXPECT_GT(named, 1000u);
}

struct Name_entry {
    std::string display;
    std::vector<Obj_id> objects;
};

// The name records of a keyword payload, through the packed reader.
std::vector<Name_entry> names_of(const map_writer::Bytes& payload, Page_id db_page) {
    std::vector<Name_entry> out;
    // The payload starts with a u32 whose low 24 bits count the records, followed by one u32 start
    // offset per record. With a count of 2, record 0 runs from the offset at byte 4 to the one at
    // byte 8, and record 1 runs from that offset to the payload's end.
    const std::uint32_t count = load_u32(payload.data()) & 0xFFFFFF;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t start = load_u32(payload.data() + 4 + 4 * i);
        const std::uint32_t end = i + 1 < count ? load_u32(payload.data() + 8 + 4 * i) : std::uint32_t(payload.size());
        Packed_map_reader r(payload.data() + start, end - start, db_page);
        std::uint16_t length;
        std::uint32_t keywords, tags, regions, value, n;
        // The fields are read in layout order. First comes a u16 length and that many bytes, which
        // are skipped. Then a keyword count with a value, a length and bytes for each keyword, a
        // tag count of values, a region count of values, and one more varint. After those come,
        // for each tag, a value and n hierarchy object ids, and finally the display string. A
        // misread count shifts every field after it.
        EXPECT_TRUE(r.read_u16(length) && r.skip(length) && r.read_varint32(keywords));
        for (std::uint32_t k = 0; k < keywords; ++k)
            EXPECT_TRUE(r.read_varint32(value) && r.read_varint32(n) && r.skip(n));
        EXPECT_TRUE(r.read_varint32(tags));
        for (std::uint32_t t = 0; t < tags; ++t)
            EXPECT_TRUE(r.read_varint32(value));
        EXPECT_TRUE(r.read_varint32(regions));
        for (std::uint32_t g = 0; g < regions; ++g)
            EXPECT_TRUE(r.read_varint32(value));
        EXPECT_TRUE(r.read_varint32(value));
        Name_entry entry;
        for (std::uint32_t t = 0; t < tags; ++t) {
            EXPECT_TRUE(r.read_varint32(value) && r.read_varint32(n));
            for (std::uint32_t o = 0; o < n; ++o) {
                Obj_id id;
                EXPECT_TRUE(r.read_hier_obj_id(id));
                entry.objects.push_back(id);
            }
        }
        EXPECT_TRUE(r.read_prefixed_string(entry.display));
        out.push_back(std::move(entry));
    }
    return out;
}

// Every named highway's street is found under its name and under each of its
// words in the keyword index, with the object its path links to.
TEST(MapBuilderMonaco, EveryNamedStreetIsUnderItsNameInTheKeywordIndex) {
    Open_map map(DEMO_MAP_PATH);
    // emplace keeps the first path found for each name, so each name is checked against one
    // object.
    std::map<std::string, Obj_id> streets;  // name -> object of one of its paths
    for (const Osm_way& way : highways(MONACO_EXTRACT_PATH)) {
        if (way.name.empty())
            continue;
        for (Page_id page : map.pages_at(way.points.front()))
            for (const Decoded_path& p : map.paths_of(page))
                if (p.segments.size() == 1 && p.segments[0].size() == way.points.size() &&
                    p.segments[0].front().x == way.points.front().x && p.segments[0].back().y == way.points.back().y)
                    streets.emplace(way.name, p.hier_obj);
    }
    ASSERT_GT(streets.size(), 300u);
    for (const auto& [name, object] : streets) {
        // Each word start in the normalized name gives a suffix to search as a key prefix, so a
        // two-word name is looked for from its first word and from its second.
        const std::string canonical = map_writer::normalize_keyword(name);
        for (std::size_t start : map_writer::word_starts(canonical)) {
            bool found = false;
            for (const map_writer::Bytes& payload : map.keyword_payloads(canonical.substr(start)))
                for (const Name_entry& entry : names_of(payload, map.db_page(0)))
                    found = found || (entry.display == name && std::find(entry.objects.begin(), entry.objects.end(),
                                                                         object) != entry.objects.end());
            EXPECT_TRUE(found) << name << " under " << canonical.substr(start);
        }
    }
}

// A way too long for one map block page is one path record that runs on over
// continuation pages, read back whole.
TEST(MapBuilderMonaco, AWayLongerThanAPageRunsOnOverContinuationPages) {
    testing_support::TempDir dir;
    std::string osm = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\">\n";
    // One highway of 4000 nodes. Longitude steps 0.0001 per node with a small wobble of i % 7, and
    // latitude cycles through i % 97, so the points differ from one another and the record
    // outgrows one map block page.
    constexpr int count = 4000;
    std::vector<Point> expected;
    for (int i = 1; i <= count; ++i) {
        const double lon = 7.4 + 0.0001 * i + 0.00003 * (i % 7);
        const double lat = 43.7 + 0.00005 * (i % 97);
        char node[160];
        std::snprintf(node, sizeof node, " <node id=\"%d\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\"/>\n", i, lat, lon);
        osm += node;
        const World_point p = Map_global_csys::lon_lat_to_world(lon * degrees, lat * degrees);
        expected.push_back({p.x, p.y});
    }
    osm += " <way id=\"1\" version=\"1\">";
    for (int i = 1; i <= count; ++i)
        osm += "<nd ref=\"" + std::to_string(i) + "\"/>";
    osm += "<tag k=\"highway\" v=\"primary\"/><tag k=\"name\" v=\"Long Road\"/></way>\n</osm>\n";
    const std::string map_path = dir.file("long.ndb");
    const tool_test::Tool_run run = tool_test::run_tool(MAP_BUILDER_PATH, {dir.write("long.osm", osm), map_path});
    ASSERT_EQ(run.status, 0) << run.output;
    // The builder's summary must report this one path on one page; the rest of the record sits on
    // continuation pages.
    EXPECT_NE(run.output.find("1 paths on 1 pages and "), std::string::npos) << run.output;
    EXPECT_EQ(store_inspect_test::inspect(map_path).status, 0);

    Open_map map(map_path);
    const std::vector<Page_id> pages = map.pages_at(expected.front());
    // The first point lies on exactly one map block page.
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<Decoded_path>& paths = map.paths_of(pages[0]);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].source_id, 1u);
    ASSERT_EQ(paths[0].segments.size(), 1u);
    ASSERT_EQ(paths[0].segments[0].size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), paths[0].segments[0].begin(),
                           [](Point a, Point b) { return a.x == b.x && a.y == b.y; }));
}

// The uuid in the metadata blob of page 1.
std::string uuid_of(const std::string& bytes) {
    std::smatch m;
    // With 8192-byte pages, page 1 is bytes 8192 to 16383 of the file. The uuid is 36 hex digits
    // and dashes inside braces, and the function returns an empty string when none is found.
    const std::string meta = bytes.substr(8192, 8192);
    return std::regex_search(meta, m, std::regex("\\{[0-9A-F-]{36}\\}")) ? m.str() : "";
}

TEST(MapBuilderProgram, TheSameInputGivesTheSameBytesButTheUuid) {
    testing_support::TempDir dir;
    const std::string first = dir.file("a/monaco.ndb");
    const std::string second = dir.file("b/monaco.ndb");
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    ASSERT_EQ(tool_test::run_tool(MAP_BUILDER_PATH, {"--quiet", MONACO_EXTRACT_PATH, first}).status, 0);
    ASSERT_EQ(tool_test::run_tool(MAP_BUILDER_PATH, {"--quiet", MONACO_EXTRACT_PATH, second}).status, 0);
    const std::string a = testing_support::read_file(first);
    const std::string b = testing_support::read_file(second);
    ASSERT_EQ(a.size(), b.size());
    // The file must consist of whole pages.
    ASSERT_EQ(a.size() % 8192, 0u);
    const std::string uuid_a = uuid_of(a);
    const std::string uuid_b = uuid_of(b);
    EXPECT_FALSE(uuid_a.empty());
    EXPECT_NE(uuid_a, uuid_b);
    std::size_t differing_pages = 0;
    for (std::size_t offset = 0; offset < a.size(); offset += 8192) {
        if (a.compare(offset, 8192, b, offset, 8192) == 0)
            continue;
        ++differing_pages;
        // Only page 1, at offset 8192, may differ.
        EXPECT_EQ(offset, 8192u) << "page " << offset / 8192 << " differs";
        // Page 1 differs in its checksum and its uuid only.
        std::string pa = a.substr(offset + 4, 8188);
        std::string pb = b.substr(offset + 4, 8188);
        pa.replace(pa.find(uuid_a), uuid_a.size(), uuid_b);
        EXPECT_TRUE(pa == pb);
    }
    EXPECT_EQ(differing_pages, 1u);
}

TEST(MapBuilderProgram, BadInputEndsWithAnErrorNamingTheFileAndNoOutput) {
    testing_support::TempDir dir;
    const std::string extract = testing_support::read_file(MONACO_EXTRACT_PATH);
    std::string corrupted = extract;
    // Inverting 256 bytes in the middle of the extract damages it while keeping its size.
    for (std::size_t i = extract.size() / 2; i < extract.size() / 2 + 256; ++i)
        corrupted[i] = char(~corrupted[i]);
    struct Case {
        std::string input;
        const char* message;
    };
    // For each bad input the run must exit with 1, print "map_builder: <input>: " followed by the
    // message, and leave the output folder empty.
    const Case cases[] = {
        {dir.file("missing.osm.pbf"), "No such file or directory"},
        {dir.write("notes.osm.pbf", "not an OpenStreetMap file\n"), "not a readable OpenStreetMap file"},
        {dir.write("truncated.osm.pbf", extract.substr(0, extract.size() / 2)), "not a readable OpenStreetMap file"},
        {dir.write("corrupted.osm.pbf", corrupted), "not a readable OpenStreetMap file"},
        {dir.write("empty.osm", "<osm version='0.6'/>"), "holds no object that the layer table takes"},
    };
    const std::string output = dir.file("out/map.ndb");
    std::filesystem::create_directories(dir.file("out"));
    for (const Case& c : cases) {
        const tool_test::Tool_run run = tool_test::run_tool(MAP_BUILDER_PATH, {c.input, output});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("map_builder: " + c.input + ": "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("out"))) << c.input;
    }
    // An output path that names a folder, and one whose folder does not exist, are both refused
    // with exit status 1.
    const tool_test::Tool_run onto_folder =
        tool_test::run_tool(MAP_BUILDER_PATH, {MONACO_EXTRACT_PATH, dir.file("out")});
    EXPECT_EQ(onto_folder.status, 1);
    EXPECT_NE(onto_folder.output.find(dir.file("out") + ": is a folder"), std::string::npos) << onto_folder.output;
    const tool_test::Tool_run no_folder =
        tool_test::run_tool(MAP_BUILDER_PATH, {MONACO_EXTRACT_PATH, dir.file("nowhere/map.ndb")});
    EXPECT_EQ(no_folder.status, 1);
    EXPECT_NE(no_folder.output.find(dir.file("nowhere") + ": the output folder does not exist"), std::string::npos)
        << no_folder.output;
}

TEST(MapBuilderProgram, UsageHelpAndCountsOfSkippedObjects) {
    const tool_test::Tool_run help = tool_test::run_tool(MAP_BUILDER_PATH, {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind at position 0 checks that the help output begins with the usage line.
    EXPECT_EQ(help.output.rfind("usage: map_builder [options] INPUT OUTPUT\n", 0), 0u);
    // An unknown option, a wrong number of arguments and an unknown --node-index value each exit
    // with status 2.
    EXPECT_EQ(tool_test::run_tool(MAP_BUILDER_PATH, {"--bogus", "a", "b"}).status, 2);
    EXPECT_EQ(tool_test::run_tool(MAP_BUILDER_PATH, {"only-one"}).status, 2);
    EXPECT_EQ(tool_test::run_tool(MAP_BUILDER_PATH, {"--node-index", "tape", "a", "b"}).status, 2);

    testing_support::TempDir dir;
    // Way 11 refers to node 3, which is absent, and the relation refers to way 12, which is
    // absent, so each is skipped. Way 10 remains as the one road:primary object.
    const std::string input = dir.write("gaps.osm", R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
 <node id="1" version="1" lat="43.70" lon="7.40"/>
 <node id="2" version="1" lat="43.71" lon="7.41"/>
 <way id="10" version="1"><nd ref="1"/><nd ref="2"/><tag k="highway" v="primary"/><tag k="name" v="Main"/></way>
 <way id="11" version="1"><nd ref="1"/><nd ref="3"/><tag k="highway" v="primary"/></way>
 <relation id="20" version="1"><member type="way" ref="10" role="outer"/><member type="way" ref="12" role="outer"/>
  <tag k="type" v="multipolygon"/><tag k="landuse" v="forest"/></relation>
</osm>
)");
    const std::string output = dir.file("gaps.ndb");
    // Options are accepted after the positional arguments as well.
    const tool_test::Tool_run run = tool_test::run_tool(MAP_BUILDER_PATH, {input, output, "--node-index", "disk"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("1 ways and 1 relations skipped for missing members"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("node locations on disk"), std::string::npos);
    EXPECT_NE(run.output.find("map_builder: wrote " + output + ": "), std::string::npos);
    EXPECT_NE(run.output.find("road:primary                 1 objects"), std::string::npos) << run.output;
    EXPECT_EQ(store_inspect_test::inspect(output).status, 0);
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);  // the input and the map: no temporary files left
}

}  // namespace
