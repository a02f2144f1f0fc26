/*
 * Runs one build from checked options to a finished map file and turns every failure into a
 * message on standard error. `run` checks the input and the output folder, loads the layer table,
 * reads the OpenStreetMap file, builds the hierarchy and has the database written into a temporary
 * file beside the output. Only after that write returns is the temporary file renamed to the
 * output name. `Temp_output` holds the temporary path both in itself and in a global buffer, so
 * the signal handler can remove the file if the process is interrupted. `Stage_clock` times each
 * stage for the progress lines and the closing summary, and `build_map` catches the exceptions and
 * reports success as a bool.
 */
#include "map_build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "address_hierarchy.h"
#include "map_database_writer.h"

namespace map_builder {

namespace {

// The temporary database of the running build, removed when a signal ends
// the program (the handler may only use async-signal-safe calls).
char pending_temp[4096];
// Set only after pending_temp holds the whole terminated path, so the handler never reads a
// half-copied name.
std::atomic<bool> have_pending_temp{false};

// Removes the registered temporary database, then restores the default action and raises the
// signal again. That way the process still ends the way that signal normally ends it.
extern "C" void remove_temp_and_exit(int sig) {
    if (have_pending_temp.load())
        ::unlink(pending_temp);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

class Temp_output {
public:
    // Derives the folder and a hidden temporary name in it. For example "maps/monaco.ndb" under
    // pid 1234 gives dir "maps" and path "maps/.monaco.ndb.tmp-1234", and "x.ndb" gives dir ".".
    // The pid keeps runs side by side apart, and the shared folder keeps the later rename within
    // one filesystem.
    explicit Temp_output(const std::string& output) {
        const std::size_t slash = output.rfind('/');
        dir_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : output.substr(0, slash));
        const std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
        path_ = dir_ + "/." + base + ".tmp-" + std::to_string(::getpid());
        // The path and its NUL must fit the fixed 4096-byte buffer that the signal handler reads.
        if (path_.size() >= sizeof pending_temp)
            throw Build_error(output + ": path too long");
        std::memcpy(pending_temp, path_.c_str(), path_.size() + 1);
        have_pending_temp.store(true);
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            std::signal(sig, remove_temp_and_exit);
    }
    // Deletes the temporary file unless move_to succeeded, which covers any exception leaving run.
    // It also clears the flag so that a later signal unlinks nothing.
    ~Temp_output() {
        if (!kept_)
            ::unlink(path_.c_str());
        have_pending_temp.store(false);
    }
    // Copying or moving is refused because one object owns the single path registered in the
    // global buffer.
    Temp_output(const Temp_output&) = delete;
    Temp_output& operator=(const Temp_output&) = delete;
    Temp_output(Temp_output&&) = delete;
    Temp_output& operator=(Temp_output&&) = delete;

    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_; }

    // rename replaces any file already at the output name. kept_ is set only after it succeeds, so
    // a failed rename still removes the temporary file.
    void move_to(const std::string& output) {
        if (::rename(path_.c_str(), output.c_str()) != 0)
            throw Build_error(output + ": cannot rename the finished map into place: " + std::strerror(errno));
        kept_ = true;
    }

private:
    std::string dir_;
    std::string path_;
    bool kept_ = false;
};

// Each report prints the time since the previous report, or since construction for the first one.
class Stage_clock {
public:
    explicit Stage_clock(bool quiet) : quiet_(quiet) {}

    void report(const std::string& stage, const std::string& counts) {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        // Timing advances even when quiet, so total_seconds stays right.
        if (!quiet_) {
            std::printf("map_builder: %s: %s (%.2f s)\n", stage.c_str(), counts.c_str(), seconds);
            std::fflush(stdout);
        }
    }

    // Measures up to the last report, not to now, so work after that report is not counted.
    double total_seconds() const { return std::chrono::duration<double>(last_ - start_).count(); }

private:
    bool quiet_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_ = start_;
};

// A failing stat or a non-directory counts as missing. access with W_OK checks write permission
// for the real user ids.
void check_output_dir(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Build_error(dir + ": the output folder does not exist");
    if (::access(dir.c_str(), W_OK) != 0)
        throw Build_error(dir + ": the output folder is not writable");
}

// Compares device and inode, so two spellings or links of one file match. It is false when either
// file does not exist, for example an output not yet written.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// For example "maps/monaco.osm.ndb" gives "monaco", cut at the first dot. A base that starts with
// a dot, such as ".x", is kept whole. Without a slash, rfind gives npos and npos + 1 wraps to 0,
// so the whole output is the base.
std::string map_name(const Build_options& options) {
    if (!options.name.empty())
        return options.name;
    std::string base = options.output.substr(options.output.rfind('/') + 1);
    const std::size_t dot = base.find('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

std::string read_counts(const Read_result& r) {
    return std::to_string(r.nodes) + " nodes, " + std::to_string(r.ways) + " ways read; " +
           std::to_string(r.features.size()) + " map objects kept; " + std::to_string(r.ways_missing_nodes) +
           " ways and " + std::to_string(r.relations_missing_members) + " relations skipped for missing members; " +
           std::to_string(r.ways_too_short) + " ways of fewer than two nodes and " + std::to_string(r.areas_failed) +
           " areas skipped for broken rings; " + std::to_string(r.areas_repaired) +
           " administrative areas cut off by the extract closed across their gaps; node locations " +
           (r.disk_index ? "on disk" : "in memory");
}

std::string hierarchy_counts(const Hierarchy& h) {
    std::uint64_t admins = 0;
    std::uint64_t streets = 0;
    // Every object that is not at street level counts as administrative.
    for (const Hier_object& o : h.objects)
        (o.level == Hier_level::street ? streets : admins) += 1;
    // House numbers without a street are subtracted from the total to give those kept.
    return std::to_string(admins) + " administrative areas, " + std::to_string(streets) + " streets, " +
           std::to_string(h.houses - h.houses_without_street) + " house numbers (" +
           std::to_string(h.houses_without_street) + " without a street skipped)";
}

void print_summary(const std::string& output, const Layer_table& table, const Database_stats& stats, double seconds) {
    std::printf("map_builder: wrote %s: %u pages of %u bytes, %llu bytes, in %.2f s\n", output.c_str(),
                stats.total_pages, stats.page_size, static_cast<unsigned long long>(stats.file_size), seconds);
    std::printf("map_builder:   %u map block pages, %u record pages, %u search-tree pages\n", stats.block_pages,
                stats.record_pages, stats.tree_pages);
    // paths_per_layer is indexed like the layer table; layers with no objects are left out of the
    // list.
    for (std::size_t i = 0; i < table.layers().size(); ++i)
        if (stats.paths_per_layer[i] > 0)
            std::printf("map_builder:   %-28s %llu objects\n", table.layers()[i].name.c_str(),
                        static_cast<unsigned long long>(stats.paths_per_layer[i]));
    std::fflush(stdout);
}

void run(const Build_options& options) {
    if (::access(options.input.c_str(), F_OK) != 0)
        throw Build_error(options.input + ": " + std::strerror(errno));
    // Constructed before the folder check because that check needs the folder it derives. The
    // temporary file does not exist yet, so an early unlink in the destructor simply fails.
    Temp_output temp(options.output);
    check_output_dir(temp.dir());
    // Refuses to write over the input. When the output does not exist yet, same_file is false.
    if (same_file(options.input, options.output))
        throw Build_error(options.output + ": is the input file");
    struct stat st {};
    // An existing folder at the output name is rejected before the long read, because the final
    // rename could not replace it.
    if (::stat(options.output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Build_error(options.output + ": is a folder");
    Stage_clock clock(options.quiet);
    const Layer_table table = Layer_table::load(options.layers);

    Read_options read;
    read.input = options.input;
    read.node_index = options.node_index;
    read.scratch_dir = temp.dir();
    // The same callback is handed to the database writer, so its stages are timed on the same
    // clock.
    read.progress = [&clock](const std::string& stage, const std::string& counts) { clock.report(stage, counts); };
    Read_result osm = read_osm(read, table);
    clock.report("nodes and ways", read_counts(osm));
    if (osm.features.empty())
        throw Build_error(options.input + ": holds no object that the layer table takes");

    const Hierarchy hierarchy = build_hierarchy(osm.features, table);
    clock.report("hierarchy", hierarchy_counts(hierarchy));

    const Database_content content{
        table,           osm.features,
        hierarchy,       map_name(options),
        osm.source_date, options.release_date.empty() ? osm.source_date : options.release_date};
    const Database_stats stats = write_map_database(temp.path(), temp.dir(), content, read.progress);
    // Reached only after the write returned; any earlier throw leaves the temporary file to the
    // destructor.
    temp.move_to(options.output);
    if (!options.quiet)
        print_summary(options.output, table, stats, clock.total_seconds());
}

}  // namespace

// Build_error messages already name their file. Other standard exceptions get the output path as a
// prefix, and exceptions of other types are not caught here.
bool build_map(const Build_options& options) {
    try {
        run(options);
        return true;
    } catch (const Build_error& e) {
        std::fprintf(stderr, "map_builder: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "map_builder: %s: %s\n", options.output.c_str(), e.what());
    }
    return false;
}

}  // namespace map_builder
