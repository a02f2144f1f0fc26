/*
 * Reads, parses, formats and replaces JSON files through the file system layer. A write goes to a
 * sibling temporary file, is flushed, then renamed over the target; on failure the temporary file
 * is removed.
 */
#include "NSJsonFile.h"

#include "NSFile.h"
#include "NSFilePath.h"
#include "NSFileSystem.h"

#include <json/json.h>

#include <memory>

namespace navsys {

bool readWholeFile(const CFilePath& path, std::string& content) {
    CFile* file = CFileSystem::OpenFile(path, CFile::modeRead);
    // A file that failed to open gets size -1 and is refused like an oversized one; it is still
    // closed below.
    const int64_t size = file->isOpen() ? file->size64() : -1;
    bool read = false;
    if (size >= 0 && size <= largestJsonFile) {
        content.assign(static_cast<std::size_t>(size), '\0');
        // An empty file counts as read without calling read; a short read fails the whole call.
        read = size == 0 || file->read(&content[0], static_cast<int>(size)) == static_cast<int>(size);
    }
    CFile::closeAndDelete(file);
    return read;
}

std::string jsonText(const std::string& content) {
    std::size_t start = 0;
    if (content.size() >= 3 && content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    // Building from c_str cuts the text at the first zero byte, and a leading byte-order mark is
    // skipped.
    return std::string(content.c_str() + start);
}

bool parseJson(const std::string& text, Json::Value& root, std::string* errors) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string messages;
    const bool parsed = reader->parse(text.data(), text.data() + text.size(), &root, &messages);
    if (errors)
        *errors = messages;
    return parsed;
}

std::string styledJson(const Json::Value& root) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return Json::writeString(builder, root) + "\n";
}

bool writeFileReplacing(const CFilePath& path, const std::string& content) {
    CFilePath temporary = path;
    temporary += ".tmp";
    CFile* file = CFileSystem::OpenFile(temporary, CFile::modeWrite | CFile::modeCreateAlways);
    bool written = file->isOpen() &&
                   file->write(content.data(), static_cast<int>(content.size())) == static_cast<int>(content.size());
    written = written && file->flush();
    CFile::closeAndDelete(file);
    if (written && CFileSystem::Replace(temporary, path))
        return true;
    // Cleanup removes only the temporary file, by absolute path; the target is untouched.
    CFilePath absolute = temporary;
    CFileSystem::MakeAbsolute(absolute);
    CFileSystem::Remove(absolute);
    return false;
}

}  // namespace navsys
