#pragma once
// Power_loss_files: a store file layer for tests that sits between the store
// and the real files of one folder, keeps a model of what the disk holds
// durably, and can cut the power.
//
// Operations that change something are numbered from 0 as they are issued:
// write, resize (truncate), create (also emptying an existing file), remove,
// file sync and folder sync. Reads, sizes, listings and closes are not
// counted. Every operation reaches the real files at once (they are what the
// OS holds in its cache); syncs only move the model's durable state.
//
// fail_power_at(n): operation n is issued (a write, resize, create or removal
// reaches the files; a sync has no effect), fails, and so does every later
// call: the program sees the power fail there.
//
// write_power_loss_image(seed) then rewrites the folder as a disk could hold
// it after the power failed: each file's content as of its last sync, with
// each write issued since that sync there, missing, or torn at 512-byte
// sectors (each sector old, new or garbage bytes), each resize there or not;
// the creates and removals of each name since its folder's last sync kept up
// to some point of that name's history (later ones undone). Seed 0 gives the
// disk on which everything issued arrived; other seeds draw each choice.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "navcore_store_files.h"

namespace store_test {

class Power_loss_files : public navcore::Store_files {
public:
    // folder: POSIX path; its files as they are now count as durable.
    explicit Power_loss_files(const std::string& folder);

    void fail_power_at(std::uint64_t operation) { fail_at_ = operation; }
    bool power_failed() const { return power_failed_; }
    // Operations issued so far.
    std::uint64_t operations() const { return operations_.size(); }
    // "write 4096 bytes at 8192 of a.db" for operation n.
    const std::string& describe(std::uint64_t operation) const { return operations_.at(operation); }

    // Rewrites every file of the folder (and removes files that the model
    // does not know); may be called again with other seeds.
    void write_power_loss_image(std::uint32_t seed) const;

    wince::File open(const std::string& path, bool writable, bool create) override;
    bool close(wince::File file) override;
    bool read_at(wince::File file, void* buffer, std::size_t bytes, std::uint64_t offset,
                 std::size_t& done) override;
    bool write_at(wince::File file, const void* buffer, std::size_t bytes, std::uint64_t offset) override;
    bool size(wince::File file, std::uint64_t& size) override;
    bool resize(wince::File file, std::uint64_t size) override;
    bool sync(wince::File file) override;
    bool sync_folder(const std::string& folder) override;
    bool remove(const std::string& path) override;
    std::vector<std::string> list(const std::string& folder, const std::string& extension) override;

private:
    // A write (bytes at offset) or a resize (to offset, no bytes).
    struct Change {
        bool is_write;
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes;
    };
    struct Inode {
        std::vector<std::uint8_t> durable;
        std::vector<Change> pending;  // since the last sync
    };
    using Inode_ptr = std::shared_ptr<Inode>;
    // The file a name stands for: as of its folder's last sync, and after
    // each create or removal since (null: no file).
    struct Name {
        Inode_ptr durable;
        std::vector<Inode_ptr> pending;
        Inode_ptr current() const { return pending.empty() ? durable : pending.back(); }
    };

    // The model's entry for a POSIX path, taken from the disk on first use.
    Name& name(const std::string& posix_path);
    // Counts an operation; false when the power failed before it.
    bool issue(const std::string& what);
    std::string file_name(wince::File file) const;

    std::string folder_;
    std::map<std::string, Name> names_;
    std::map<wince::File, Inode_ptr> open_files_;
    std::map<wince::File, std::string> open_paths_;
    std::vector<std::string> operations_;
    std::uint64_t fail_at_ = ~std::uint64_t(0);
    bool power_failed_ = false;
};

}  // namespace store_test
