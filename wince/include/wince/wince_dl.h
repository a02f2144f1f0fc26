#pragma once
// Dynamic libraries of the stand-in: load by path in the system's form
// (UTF-16, backslashes), look up exports by name, unload.
//
// Libraries are loaded with every symbol bound at once and kept local, so
// two plug-ins may export the same names. Failures store the platform error
// as the thread's last error.

namespace wince {

using Library = void*;

// Null when the file is missing or is not a loadable library.
Library load_library(const char16_t* system_path);
// Null when the library does not export the name.
void* library_symbol(Library library, const char* name);
bool free_library(Library library);

}  // namespace wince
