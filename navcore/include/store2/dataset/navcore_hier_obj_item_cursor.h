#pragma once
// Hier_obj_item_cursor: the items (house numbers) of one hierarchy object
// whose number part matches a keyword query, in natural order of their
// texts (spaces skipped, digit runs by value, case kept), each text once.
// The items are collected and sorted at construction; each step tests the
// next one. Of items with equal texts the last one drawn by a path on a
// non-road layer wins, else the first.

#include <map>
#include <memory>
#include <string>

#include "navcore_keyword_index.h"
#include "navcore_map_objects.h"
#include "navcore_name_match.h"
#include "navcore_obj_cursor.h"

namespace navcore {

class Hier_obj_item_cursor : public Obj_cursor<Keyword_match_context> {
public:
    // lang_id: items in that language and items without one (0: only those without).
    Hier_obj_item_cursor(Obj_id hier_obj_id, std::shared_ptr<const Keyword_index::Query> query, Obj_id lang_id);

    int count() override { return int(items_.size()); }
    int estimated_count() override { return int(items_.size()); }
    bool step() override;
    Obj_id current_id() const override { return current_id_; }
    Keyword_match_context current_context() const override { return context_; }

private:
    struct Natural_less {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    void fill_items(Obj_id lang_id);
    const Map_hier_obj_item* item_of(Obj_id item_id) const;

    Obj_id current_id_ = null_obj_id;
    Obj_id hier_obj_id_;
    Keyword_match_context context_;
    std::shared_ptr<const Keyword_index::Query> query_;
    const Map_hier_obj* hier_obj_;
    std::map<std::string, Obj_id, Natural_less> items_;
    std::map<std::string, Obj_id, Natural_less>::const_iterator position_;
};

}  // namespace navcore
