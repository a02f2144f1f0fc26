/*
 * Gives result codes their names and implements gist_vec_t's list of pieces. set and add append
 * (pointer, length) pairs up to max_pieces, and copy_out and flat turn the pieces into one
 * contiguous run. Only pointers are stored, so the bytes they point to must outlive the vector.
 */
#include "navcore_gist_types.h"

#include <algorithm>
#include <cstring>

namespace navcore {

const char* gist_rc_name(int rc)
{
    switch (rc) {
    case RCOK: return "RCOK";
    case RC_PAGE_UNAVAILABLE: return "RC_PAGE_UNAVAILABLE";
    case RC_EOF: return "RC_EOF";
    case RC_NO_CHILD: return "RC_NO_CHILD";
    case RC_NO_ROOM: return "RC_NO_ROOM";
    case RC_EMPTY_INPUT: return "RC_EMPTY_INPUT";
    case RC_START_NODE: return "RC_START_NODE";
    case RC_BAD_NODE: return "RC_BAD_NODE";
    case RC_PAGE_TOO_SMALL: return "RC_PAGE_TOO_SMALL";
    case RC_BAD_KEY: return "RC_BAD_KEY";
    case RC_TOO_DEEP: return "RC_TOO_DEEP";
    default: return "unknown";
    }
}

void gist_vec_t::set(const void* bytes, int len)
{
    clear();
    add(bytes, len);
}

bool gist_vec_t::add(const void* bytes, int len)
{
    // A full vector is left unchanged.
    if (pieces_ == max_pieces)
        return false;
    ptr_[pieces_] = static_cast<const std::uint8_t*>(bytes);
    len_[pieces_] = len;
    ++pieces_;
    size_ += len;
    return true;
}

int gist_vec_t::copy_out(void* buf, int max) const
{
    auto* out = static_cast<std::uint8_t*>(buf);
    int written = 0;
    for (int i = 0; i < pieces_ && written < max; ++i) {
        // Pieces of 3 and 5 bytes with max 6 copy 3 and then 3 bytes, and 6 is returned.
        const int n = std::min(len_[i], max - written);
        if (ptr_[i])
            std::memcpy(out + written, ptr_[i], n);
        else
            std::memset(out + written, 0, n);
        written += n;
    }
    return written;
}

const std::uint8_t* gist_vec_t::flat(std::uint8_t* buf) const
{
    // A single non-null piece is returned as it is, and buf is left untouched.
    if (pieces_ == 1 && ptr_[0])
        return ptr_[0];
    // Zero pieces write nothing, and buf comes back with nothing written into it.
    copy_out(buf, gist_max_key);
    return buf;
}

}  // namespace navcore
