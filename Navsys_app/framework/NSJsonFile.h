#pragma once
// Whole-file reading and writing for the program's JSON files (developer
// switches, language files, scale files): the bytes of a file, the text
// JSON is parsed from, and a replacement that never leaves a half-written
// file behind.

#include <cstdint>
#include <string>

namespace Json {
class Value;
}

namespace navsys {

class CFilePath;

// Files larger than this are refused rather than read.
constexpr int64_t largestJsonFile = 16 * 1024 * 1024;

// The whole file (relative paths from the application directory); false
// when it cannot be opened or read, or is larger than largestJsonFile.
bool readWholeFile(const CFilePath& path, std::string& content);
// The text up to the first zero byte, after a UTF-8 byte-order mark.
std::string jsonText(const std::string& content);
// Parses without collecting comments; the reader's formatted messages go to
// errors when it fails.
bool parseJson(const std::string& text, Json::Value& root, std::string* errors = nullptr);
// Indented JSON text, one member per line.
std::string styledJson(const Json::Value& root);
// Writes the bytes to "<path>.tmp", flushes them to the device and renames
// that file over the path: a reader finds the old or the new content, never
// a part. False (the old file untouched) when any step fails.
bool writeFileReplacing(const CFilePath& path, const std::string& content);

}  // namespace navsys
