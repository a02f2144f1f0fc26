#pragma once
// The label of a run: among the run's name records, the names of type 0
// first, then those of type 1. Within a type the first record in the
// preferred language wins, else the last in the fallback language, else the
// last record of the type. Null when neither type has a record.

#include <cstdint>
#include <vector>

#include "navcore_obj_id.h"

namespace navcore {

// type_of(record) gives the record's name type, language_of(record) its
// dataset-wide language id.
template <class Record, class Type_of, class Language_of>
Record* choose_label(const std::vector<Record*>& names, Obj_id preferred, Obj_id fallback, Type_of type_of,
                           Language_of language_of) {
    for (std::uint32_t type = 0; type < 2; ++type) {
        Record* in_fallback = nullptr;
        Record* last = nullptr;
        for (Record* record : names) {
            if (type_of(*record) != type)
                continue;
            const Obj_id language = language_of(*record);
            if (preferred != null_obj_id && language == preferred)
                return record;
            if (fallback != null_obj_id && language == fallback)
                in_fallback = record;
            last = record;
        }
        if (in_fallback)
            return in_fallback;
        if (last)
            return last;
    }
    return nullptr;
}

}  // namespace navcore
