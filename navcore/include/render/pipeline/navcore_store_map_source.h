#pragma once
// The render manager's map source over the open map dataset: the layers of
// the dataset's tables, the store read of a pass (the visible path query,
// then the page-sorted reading into the main pass's sink, all under the
// dataset mutex "Sp_index::mutex") and the highlighted objects drawn one
// packed record at a time.
//
// The payload buffer of the query lives here, so its capacity carries over
// from one pass to the next; use one source per render manager.

#include <atomic>
#include <string>

#include "navcore_global_dataset.h"
#include "navcore_render_backends.h"
#include "navcore_store_pager.h"
#include "navcore_visible_path_query.h"

namespace navcore {

class Store_map_source : public Render_map_source {
public:
    Store_map_source(Global_dataset& dataset, Store2_pager& pager) : dataset_(dataset), pager_(pager) {}

    bool has_open_database() override;
    int layer_count() override;
    std::string layer_name(int layer) override;
    int find_layer(const std::string& name) override;
    std::string layer_id_text(int layer) override;
    Obj_id find_language(const std::string& name) override;
    void read_store(Render_context& context, const std::atomic<bool>* interrupt) override;
    void draw_highlighted_object(Render_context& context, Obj_id object_id, int pass) override;

    const Render_payload& payload() const { return payload_; }

private:
    Global_dataset& dataset_;
    Store2_pager& pager_;
    Render_payload payload_;
};

}  // namespace navcore
