// resource_builder SOURCE APP: makes the resources of the application
// directory APP from the sources in SOURCE (data/resources):
//   langres/*.lang   checked as the navigator reads them, then copied
//   default.scales   checked (both curves need two usable knots), then copied
//   default.synonyms checked ("Usage" "Synonym list" and a "Synonyms" array), then copied
//   images.json      rendered into PNG files and listed in "imgres.db"
// Exit status 0 when everything was made, 1 with a message otherwise.

#include "NSAutoScale.h"
#include "NSFilePath.h"
#include "NSFileSystem.h"
#include "NSImgResMgr.h"
#include "NSJsonFile.h"
#include "NSSQLiteDB.h"
#include "NSStrResMgr.h"
#include "image_renderer.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;
using navsys::CFilePath;

namespace {

// Turns a generic path into the backslash form CFilePath takes, so "/home/x/app" becomes
// "\home\x\app".
CFilePath systemPath(const fs::path& posix) {
    std::string text = posix.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return CFilePath(text.c_str());
}

// Always returns false, so callers can write return fail(...) or count > 0 || fail(...).
bool fail(const std::string& message) {
    std::fprintf(stderr, "resource_builder: %s\n", message.c_str());
    return false;
}

// Copies through the navsys file calls rather than std::filesystem, with both paths in their
// system form.
bool copyFile(const fs::path& from, const fs::path& to) {
    std::string content;
    if (!navsys::readWholeFile(systemPath(from), content))
        return fail("cannot read " + from.string());
    if (!navsys::writeFileReplacing(systemPath(to), content))
        return fail("cannot write " + to.string());
    return true;
}

bool makeLanguages(const fs::path& source, const fs::path& app) {
    std::error_code ignored;
    // An error here is ignored; a missing directory shows up when the first copy into it fails.
    fs::create_directories(app / "langres", ignored);
    navsys::CStrResMgr checker;
    int count = 0;
    // With the error code, a missing source folder yields an empty range, which ends in the
    // no-language-file failure below.
    for (const fs::directory_entry& entry : fs::directory_iterator(source / "langres", ignored)) {
        if (entry.path().extension() != ".lang")
            continue;
        navsys::SLanguageInfo language;
        // Each file is parsed by the navigator's own reader before it is copied, so only accepted
        // files reach the application. The first rejected file stops the step, and files copied
        // before it stay.
        if (!checker.parseJsonLangFile(systemPath(entry.path()), language))
            return fail(entry.path().string() + " is not a language file the navigator accepts");
        if (!copyFile(entry.path(), app / "langres" / entry.path().filename()))
            return false;
        ++count;
    }
    return count > 0 || fail("no language file in " + (source / "langres").string());
}

bool makeScales(const fs::path& source, const fs::path& app) {
    navsys::CNavParamsCalcBezier checker;
    // Both curves must load before the file is copied.
    for (const char* key : {"AutoScale2D", "AutoScale3D"}) {
        navsys::CBezierSplineLimited curve;
        if (!checker.loadCurve(systemPath(source / "default.scales"), key, curve))
            return fail((source / "default.scales").string() + ": no usable curve " + key);
    }
    return copyFile(source / "default.scales", app / "default.scales");
}

bool makeSynonyms(const fs::path& source, const fs::path& app) {
    const fs::path file = source / "default.synonyms";
    std::ifstream in(file, std::ios::binary);
    Json::Value root;
    std::string errors;
    Json::CharReaderBuilder reader;
    if (!in || !Json::parseFromStream(reader, in, &root, &errors))
        return fail(file.string() + ": not readable JSON " + errors);
    // isObject is tested first, so the key lookups after it only run on an object.
    if (!root.isObject() || root["Usage"].asString() != "Synonym list" || !root["Synonyms"].isArray())
        return fail(file.string() + ": needs \"Usage\": \"Synonym list\" and a \"Synonyms\" array");
    return copyFile(file, app / "default.synonyms");
}

// intid is UNIQUE, so inserting an Id already in the table makes step fail, which the caller
// reports as a duplicate.
bool addImageRow(navsys::CSQLiteDB& db, int64_t id, const std::string& file) {
    navsys::CSQLiteRecordset insert;
    if (!insert.prepare("INSERT INTO FileNames (intid, filename) VALUES (?, ?)", db))
        return false;
    insert.bindInt64(1, id);
    insert.bindText(2, file.c_str());
    return navsys::CSQLiteDB::isOk(insert.step());
}

bool makeImages(const fs::path& source, const fs::path& app) {
    std::string content;
    Json::Value root;
    if (!navsys::readWholeFile(systemPath(source / "images.json"), content) ||
        !navsys::parseJson(navsys::jsonText(content), root) || !root["Images"].isArray())
        return fail((source / "images.json").string() + " has no \"Images\" array");
    // The database is built under a temporary name and renamed over imgres.db only after its
    // commit, so a failed run leaves any earlier imgres.db in place. A leftover temporary file is
    // removed first so CREATE TABLE does not meet a table from an earlier run.
    const fs::path building = app / "imgres.db.tmp";
    std::error_code ignored;
    fs::remove(building, ignored);
    {
        navsys::CSQLiteDB db(systemPath(building).c_str());
        if (!db.exec("CREATE TABLE FileNames (id INTEGER PRIMARY KEY AUTOINCREMENT, intid INTEGER UNIQUE, "
                     "filename TEXT)") ||
            !db.begin())
            return fail("cannot create " + building.string());
        for (const Json::Value& image : root["Images"]) {
            const std::string file = image["File"].isString() ? image["File"].asString() : std::string();
            // An absent or non-string "File" is tested as an empty name.
            if (!image["Id"].isInt64() || !navsys::CImgResMgr::isInsideAppDirectory(file.c_str()))
                return fail("an image needs an integer \"Id\" and a \"File\" inside the application directory");
            tool_png::Rgba_picture picture;
            std::string error;
            const fs::path target = app / file;
            fs::create_directories(target.parent_path(), ignored);
            // The PNG is written before its row is added, so an image with a duplicate Id still
            // leaves its file on disk.
            if (!resource_builder::renderPicture(image, picture, error) ||
                !tool_png::write_png(picture, target.string(), error))
                return fail(file + ": " + error);
            if (!addImageRow(db, image["Id"].asInt64(), file))
                return fail("image " + std::to_string(image["Id"].asInt64()) + " is listed twice");
        }
        if (!db.commit())
            return fail("cannot write " + building.string());
    }
    fs::rename(building, app / "imgres.db", ignored);
    // Filesystem calls that take an error_code clear it on success, so here it holds only the
    // rename's result.
    return !ignored || fail("cannot replace " + (app / "imgres.db").string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: resource_builder SOURCE_FOLDER APPLICATION_FOLDER\n");
        return 2;
    }
    const fs::path source = fs::absolute(argv[1]);
    const fs::path app = fs::absolute(argv[2]);
    std::error_code ignored;
    fs::create_directories(app, ignored);
    // The application folder is created and registered with the navsys file system before any step
    // runs.
    navsys::CFileSystem::instance().setAppDirectory(systemPath(app));
    // Steps run in this order and stop at the first failure; whatever earlier steps made stays in
    // place.
    const bool made = makeLanguages(source, app) && makeScales(source, app) && makeSynonyms(source, app) &&
                      makeImages(source, app);
    return made ? 0 : 1;
}
