#pragma once
// The cursor interface of the address search: a stream of object ids, each
// with the match context that admitted it.

#include "navcore_obj_id.h"

namespace navcore {

template <class Context>
class Obj_cursor {
public:
    virtual ~Obj_cursor() = default;
    // The total number of results; -1 while it is not known.
    virtual int count() = 0;
    // The number of results known so far (or -1 where the cursor cannot tell).
    virtual int estimated_count() = 0;
    // Moves to the next result; false at the end.
    virtual bool step() = 0;
    virtual Obj_id current_id() const = 0;
    virtual Context current_context() const = 0;
};

}  // namespace navcore
