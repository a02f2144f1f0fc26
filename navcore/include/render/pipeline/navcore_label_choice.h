#pragma once
// The label of a run: among the run's name records, the names of type 0
// first, then those of type 1. Within a type the first record in the
// preferred language wins, else the last in the fallback language, else the
// last record of the type.

#include <cstdint>
#include <vector>

#include "navcore_obj_id.h"

namespace navcore {

// The index of the chosen record, -1 when neither type has one. type_of(r)
// gives a record's name type, language_of(r) its dataset-wide language id.
template <class Record, class Type_of, class Language_of>
int choose_label(const std::vector<Record>& names, Obj_id preferred, Obj_id fallback, Type_of type_of,
                 Language_of language_of) {
    for (std::uint32_t type = 0; type < 2; ++type) {
        int in_fallback = -1;
        int last = -1;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (type_of(names[i]) != type)
                continue;
            const Obj_id language = language_of(names[i]);
            if (preferred != null_obj_id && language == preferred)
                return int(i);
            if (fallback != null_obj_id && language == fallback)
                in_fallback = int(i);
            last = int(i);
        }
        if (in_fallback >= 0)
            return in_fallback;
        if (last >= 0)
            return last;
    }
    return -1;
}

}  // namespace navcore
