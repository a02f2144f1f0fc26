/*
 * Keeps the process-wide registry of tree extensions by id and gives the defaults of the optional
 * virtuals. get_key reads the key straight from the node, check_entries reports no fault,
 * check_fit accepts every key, and parse_query returns nullptr for any text.
 */
#include "navcore_gist_ext.h"

namespace navcore {

namespace {

const gist_ext_t* ext_table[gist_ext_t::max_ids];

}  // namespace

gist_ext_t::gist_ext_t(int id, const char* name) : id_(id), name_(name)
{
    // An out-of-range id is not registered.
    if (id >= 0 && id < max_ids)
        ext_table[id] = this;
}

gist_ext_t::~gist_ext_t()
{
    // Only the instance still in the slot clears it.
    if (id_ >= 0 && id_ < max_ids && ext_table[id_] == this)
        ext_table[id_] = nullptr;
}

const gist_ext_t* gist_ext_t::by_id(int id)
{
    return id >= 0 && id < max_ids ? ext_table[id] : nullptr;
}

gist_vec_t gist_ext_t::get_key(const gist_node_t& node, int index) const
{
    return gist_vec_t(node.key(index), node.key_len(index));
}

gist_node_fault_t gist_ext_t::check_entries(const gist_node_t&) const { return {}; }

const char* gist_ext_t::check_fit(const gist_node_t&, const gist_vec_t&, const gist_vec_t&) const
{
    return nullptr;
}

gist_query_t* gist_ext_t::parse_query(const char*) const { return nullptr; }

}  // namespace navcore
