// Date text, path helpers, the engine's temporary folder and platform facts.
// Paths are in the system's form ('\' separators); the platform layer maps
// them to the file system.

#include <locale.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <random>

#include "navcore_log.h"
#include "navcore_strings.h"
#include "navcore_tools.h"
#include "wince/wince_file.h"
#include "wince/wince_gdi.h"
#include "wince/wince_kernel.h"
#include "wince/wince_vm.h"

namespace navcore {

namespace {

// Turns every '/' into '\' so callers may pass either separator; 'a/b\c' becomes 'a\b\c'.
std::string system_form(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Attributes of a system-form path; invalid_attributes when it cannot be
// read (a path that is not UTF-8 names nothing).
std::uint32_t attributes_of(const std::string& path) {
    if (path.empty() || utf::find_invalid(path.data(), path.data() + path.size()) !=
                            path.data() + path.size())
        return wince::invalid_attributes;
    return wince::file_attributes(utf8_to_utf16(path).c_str());
}

// Drops trailing spaces and newlines; getline has already removed the line's own newline.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A missing or unreadable file makes getline fail, leaving an empty string.
std::string first_line_of(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return trimmed(line);
}

// Prefers one full 4-byte getrandom read; a short read or an error falls back to
// std::random_device.
std::uint32_t unpredictable_u32() {
    std::uint32_t value = 0;
    if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value))
        return value;
    std::random_device device;
    return static_cast<std::uint32_t>(device());
}

// Owns a locale_t for LC_TIME taken from the environment (the '' name), or 'C' if that cannot be
// created. Copy and move are deleted, so only the destructor frees the handle.
class User_time_locale {
public:
    User_time_locale() : locale_(newlocale(LC_TIME_MASK, "", nullptr)) {
        if (!locale_)
            locale_ = newlocale(LC_TIME_MASK, "C", nullptr);
    }
    ~User_time_locale() {
        if (locale_)
            freelocale(locale_);
    }
    User_time_locale(const User_time_locale&) = delete;
    User_time_locale& operator=(const User_time_locale&) = delete;
    User_time_locale(User_time_locale&&) = delete;
    User_time_locale& operator=(User_time_locale&&) = delete;
    locale_t get() const { return locale_; }

private:
    locale_t locale_;
};

}  // namespace

std::string date_time_text(const wince::System_time& time) {
    // tm counts months from 0 and years from 1900, hence the subtractions below; tm_isdst -1
    // leaves daylight saving to be determined.
    std::tm t{};
    t.tm_year = time.year - 1900;
    t.tm_mon = time.month - 1;
    t.tm_mday = time.day;
    t.tm_wday = time.day_of_week;
    t.tm_hour = time.hour;
    t.tm_min = time.minute;
    t.tm_sec = time.second;
    t.tm_isdst = -1;
    const User_time_locale locale;
    char date[50];
    char clock[50];
    // strftime_l returns 0 when the text does not fit in the 50-byte buffer, and that count is
    // what navcore_check_ptr checks. %x and %X give the locale's date and time forms.
    navcore_check_ptr(strftime_l(date, sizeof date, "%x", &t, locale.get()),
                      "strftime_l(date, sizeof date, \"%x\", &t, locale)", __FILE__, __LINE__);
    navcore_check_ptr(strftime_l(clock, sizeof clock, "%X", &t, locale.get()),
                      "strftime_l(clock, sizeof clock, \"%X\", &t, locale)", __FILE__, __LINE__);
    return printf_to_string("%s %s", date, clock);
}

std::string get_module_file_name() {
    const std::u16string name = wince::module_file_name();
    // The name's size is the value checked, so an empty name counts as the failing call.
    navcore_check_winapi(name.size(), "GetModuleFileName(0, buf, MAX_PATH)", __FILE__, __LINE__);
    return utf16_to_utf8(name);
}

// The folder holding the executable, found by cutting the module path at its last separator.
std::string get_app_dir() { return path_parent_dir(get_module_file_name()); }

bool path_is_file(const std::string& path) {
    const std::uint32_t attributes = attributes_of(system_form(path));
    return attributes != wince::invalid_attributes &&
           (attributes & wince::attribute_directory) == 0;
}

bool path_is_directory(const std::string& path) {
    std::string p = system_form(path);
    // Wildcard characters are refused before any lookup.
    if (p.find_first_of("*?") != std::string::npos)
        return false;
    // Trailing separators are cut but never the first character, so 'a\b\\' is looked up as 'a\b'
    // while '\' stays '\'.
    while (p.size() > 1 && p.back() == '\\')
        p.pop_back();
    const std::uint32_t attributes = attributes_of(p);
    return attributes != wince::invalid_attributes &&
           (attributes & wince::attribute_directory) != 0;
}

bool read_whole_file(const std::string& path, std::string& bytes) {
    // Cleared first, so any false return leaves bytes empty.
    bytes.clear();
    const std::string p = system_form(path);
    if (p.empty() || utf::find_invalid(p.data(), p.data() + p.size()) != p.data() + p.size())
        return false;
    const wince::File file = wince::create_file(utf8_to_utf16(p).c_str(), wince::access_read,
                                                wince::Creation::open_existing, 0);
    if (file == wince::invalid_file)
        return false;
    std::uint64_t size = 0;
    // A size must fit read_file's 32-bit length, so larger files are refused.
    bool ok = wince::file_size(file, size) && size <= 0xFFFFFFFEu;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size));
        std::uint32_t done = 0;
        // An empty file succeeds without a read. Otherwise bytes keeps only the count actually
        // read, and is emptied if the read fails.
        ok = size == 0 ||
             wince::read_file(file, &bytes[0], static_cast<std::uint32_t>(size), done);
        bytes.resize(ok ? done : 0);
    }
    // Every path past a successful open reaches this close.
    wince::close_file(file);
    return ok;
}

std::string path_file_name(const std::string& path) {
    const std::string p = system_form(path);
    const std::size_t slash = p.rfind('\\');
    // Everything after the last separator, or the whole path if there is none: 'a/b/c.txt' gives
    // 'c.txt'.
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string path_parent_dir(const std::string& path) {
    const std::string p = system_form(path);
    const std::size_t slash = p.rfind('\\');
    // No separator gives an empty parent: 'c.txt' gives '' and 'a\b\c.txt' gives 'a\b'.
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

std::string path_replace_extension(const std::string& path, const std::string& extension) {
    std::string p = system_form(path);
    const std::size_t dot = p.rfind('.');
    // A dot counts only when no separator follows it, so 'v1.2\notes' keeps its folder name and
    // just gains the new extension.
    if (dot != std::string::npos && p.find('\\', dot) == std::string::npos)
        p.erase(dot);
    // An empty extension only removes the old one; 'a\b.txt' with 'png' gives 'a\b.png'.
    if (!extension.empty())
        p += "." + extension;
    return p;
}

std::string host_font_file(const std::string& path) {
    return wince::font_file(utf8_to_utf16(system_form(path)).c_str());
}

std::string make_engine_temp_dir() {
    std::string base = utf16_to_utf8(wince::temp_path());
    // Trailing separators are cut so the name below is joined with exactly one.
    while (!base.empty() && base.back() == '\\')
        base.pop_back();
    // A random name and mkdir's atomic create: another user cannot guess the
    // folder in advance nor plant a link under its name.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // Up to 64 random 8-hex-digit names are tried. An existing folder means another try; an
        // unmappable path or any other mkdir error ends the loop. Mode 0700 gives access to the
        // owner only.
        const std::string path = printf_to_string("%s\\navcore-temp-%08x", base.c_str(),
                                                  unpredictable_u32());
        std::string posix;
        if (!wince::to_posix_path(utf8_to_utf16(path).c_str(), posix))
            break;
        if (mkdir(posix.c_str(), 0700) == 0)
            return path;
        if (errno != EEXIST) {
            // errno is kept as the platform's last error for whoever reports the failure.
            wince::set_last_error(static_cast<std::uint32_t>(errno));
            break;
        }
    }
    // Reached when every attempt collided or one failed; if the assertion returns, the result is
    // an empty path.
    navcore_assert(false, "CFileSystem::CreateDirectory(tmp)", __FILE__, __LINE__);
    return std::string();
}

std::uint32_t get_page_size() { return static_cast<std::uint32_t>(wince::page_size()); }

// mmap places and sizes mappings by whole pages.
std::uint32_t get_allocation_granularity() { return get_page_size(); }

std::string get_platform_type() {
    utsname name{};
    // A failed uname or an empty system name falls back to 'generic-wince'.
    if (uname(&name) != 0 || name.sysname[0] == '\0')
        return "generic-wince";
    return name.sysname;
}

std::string get_oem_info() {
    const std::string vendor = first_line_of("/sys/class/dmi/id/sys_vendor");
    const std::string product = first_line_of("/sys/class/dmi/id/product_name");
    // A space is added only when both parts exist; otherwise the one present, or an empty string,
    // is returned.
    if (vendor.empty() || product.empty())
        return vendor + product;
    return vendor + " " + product;
}

std::int32_t platform_type_number(const std::string& platform_type) {
    // ASCII-only lower-casing, so 'PocketPC' maps to 1, and any unknown name, including
    // 'generic-wince', maps to 3.
    std::string lower = platform_type;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lower == "pocketpc")
        return 1;
    if (lower == "smartphone")
        return 2;
    return 3;
}

Platform_info get_platform_info(std::int32_t value) {
    Platform_info info;
    info.platform_type = get_platform_type();
    info.oem_info = get_oem_info();
    info.value = value;
    info.type = platform_type_number(info.platform_type);
    return info;
}

}  // namespace navcore
