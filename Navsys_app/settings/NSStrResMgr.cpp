/*
 * Manages the UI texts for each language, both for the string handles and for localised JSON
 * values. init reads every JSON language file in "langres" and sorts the languages. Only when none
 * is found does it fall back to the legacy SQLite key database and its per-language databases,
 * writing each legacy language out as a JSON file. CStrRes handles share one entry per key in
 * m_keys. Each entry caches its resolved text until a language switch empties the caches and
 * notifies the listener chain. getText resolves through prepared SQLite lookups in legacy mode, or
 * through the current and fallback JSON documents otherwise.
 */
#include "NSStrResMgr.h"

#include "NSFilePath.h"
#include "NSFileSystem.h"
#include "NSJsonFile.h"
#include "navcore_log.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace navsys {

namespace {

// SQLite's code for a statement that produced a row.
constexpr int rowCode = 100;

// Maps legacy language database names to locale ids. A name not listed here is used as its own
// locale id.
const struct {
    const char* langdb;
    const char* localeId;
} legacyLocales[] = {{"engres", "en_US"}, {"uzbres", "uz_UZ"}, {"byres", "be_BY"}, {"gerres", "de_DE"},
                     {"kazres", "kk_KZ"}, {"greres", "el_GR"}, {"rusres", "ru_RU"}, {"ukrres", "uk_UA"}};

// The languages listed first, in this order; the others follow by locale id.
const char* const preferredLocales[] = {"ru_RU", "en_US", "be_BY", "uk_UA", "uz_UZ", "kk_KZ", "de_DE", "el_GR"};

bool equalsIgnoringCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// A static empty text, so c_str can hand out a reference when a handle has no entry.
const CString& sharedEmptyText() {
    static const CString empty;
    return empty;
}

// A JSON value as text: strings as they are, null as the empty text,
// booleans and numbers as the library writes them; arrays and objects have
// no text.
CString textOf(const Json::Value& value) {
    // Arrays and objects are checked first, so asString is only called on scalar values.
    if (value.isArray() || value.isObject())
        return CString();
    return CString(value.asString().c_str());
}

// Walks the keys of "strres.db" and the texts of one language database
// together by ascending id; each key gets the text of the same id, or none.
template <class Visit>
void walkLegacyTexts(CSQLiteRecordset& keys, CSQLiteRecordset& texts, Visit visit) {
    // A merge join: both recordsets are ordered by id, and only the text cursor skips ahead. With
    // key ids 1, 2, 5 and text ids 1, 3, 5, id 1 and id 5 get their texts. Id 2 gets null, because
    // the text cursor already stands on 3.
    for (; !keys.isEOF(); keys.moveNext()) {
        const int64_t id = keys.getInt64(0);
        while (!texts.isEOF() && texts.getInt64(0) < id)
            texts.moveNext();
        // On a match the text cursor stays where it is; the next key, with a higher id, moves it
        // on.
        const bool found = !texts.isEOF() && texts.getInt64(0) == id;
        visit(id, keys.getString(1), found ? texts.getString(1) : nullptr);
    }
}

}  // namespace

// ---- SLanguageInfo ---------------------------------------------------------------

SLanguageInfo::SLanguageInfo() : legacyId(0), fallback(false) {}
SLanguageInfo::~SLanguageInfo() = default;
SLanguageInfo::SLanguageInfo(SLanguageInfo&&) noexcept = default;
SLanguageInfo& SLanguageInfo::operator=(SLanguageInfo&&) noexcept = default;

// ---- CStrRes ---------------------------------------------------------------------

CStrRes::CStrRes(const char* key, int caseVariant) : m_entry(nullptr) {
    // Registration makes m_entry point at the shared entry for the key, so every handle for one
    // key sees the same cached text.
    CStrResMgr::instance().registerKey(*this, key, caseVariant);
}

CStrRes::CStrRes(CStrResMgr& manager, const char* key, int caseVariant) : m_entry(nullptr) {
    manager.registerKey(*this, key, caseVariant);
}

CStrRes::~CStrRes() {
    // Releasing only detaches the handle; the entry stays in m_keys for other handles and later
    // lookups.
    if (m_entry)
        m_entry->manager->releaseKey(*this);
}

const CString& CStrRes::c_str() const {
    if (!m_entry)
        return sharedEmptyText();
    // A cached text is returned without a lookup. Otherwise getText resolves the text and stores
    // it in the entry.
    if (!m_entry->text.isEmpty())
        return m_entry->text;
    return m_entry->manager->getText(*m_entry);
}

// ---- CStrResMgr ------------------------------------------------------------------

CStrResMgr::CStrResMgr() : m_nCount(0), m_nCurr(0), m_listeners(nullptr), m_legacy(false) {}

CStrResMgr::~CStrResMgr() = default;

void CStrResMgr::init(const char* keyDbPath) {
    // Every init allocates a new set of maxLanguages slots, discarding the languages read before.
    // m_nCurr is kept, so the same index is selected again.
    m_languages.reset(new SLanguageInfo[maxLanguages]);
    m_nCount = 0;
    CFilePath keyPath(keyDbPath);
    CFileSystem::MakeAbsolute(keyPath);
    // A relative folder name made absolute, so the JSON folder sits at a fixed place; it is
    // created when missing.
    CFilePath folder("langres");
    CFileSystem::MakeAbsolute(folder);
    if (!CFileSystem::IsDirectory(folder))
        CFileSystem::CreateDirectory(folder);
    const bool folderExists = CFileSystem::IsDirectory(folder);
    se_log_info("CStrResMgr::init(): json dir is %s (%s)", folder.c_str(), folderExists ? "exists" : "doesn't exist");
    if (folderExists)
        loadLanguageFiles(folder);
    // JSON languages take precedence; the legacy databases are read only when no language file was
    // accepted.
    if (m_nCount > 0) {
        selectLanguage(m_nCurr);
        return;
    }
    if (CFileSystem::Exists(keyPath))
        loadLegacyLanguages(keyPath, folder);
}

void CStrResMgr::loadLanguageFiles(const CFilePath& folder) {
    for (CDirEnumerator files(folder, "lang", true); files.hasCurrent(); files.next()) {
        if (m_nCount == maxLanguages) {
            se_log_warn("CStrResMgr::init(): more than %d language files; %s and the rest are not read", maxLanguages,
                        files.currentPath().c_str());
            break;
        }
        // A rejected file does not advance m_nCount, so the next file reuses the same slot.
        if (parseJsonLangFile(files.currentPath(), m_languages[m_nCount]))
            ++m_nCount;
    }
    // The stable sort keeps the directory order among equal keys, such as two files with the same
    // locale id.
    std::stable_sort(m_languages.get(), m_languages.get() + m_nCount,
                     [](const SLanguageInfo& a, const SLanguageInfo& b) {
                         return languageOrderKey(a) < languageOrderKey(b);
                     });
}

bool CStrResMgr::parseJsonLangFile(const CFilePath& path, SLanguageInfo& language) {
    // The slot may hold a document from an earlier rejected file, so it is dropped before parsing.
    language.document.reset();
    se_log_info("CStrResMgr::parseJsonLangFile(%s): %s", path.c_str(),
                CFileSystem::Exists(path) ? "exists" : "doesn't exist");
    std::string content;
    const bool read = readWholeFile(path, content);
    se_log_info("CStrResMgr::parseJsonLangFile(): read %d bytes", read ? static_cast<int>(content.size()) : -1);
    std::unique_ptr<Json::Value> document(new Json::Value);
    std::string errors;
    bool accepted = false;
    if (read && !parseJson(jsonText(content), *document, &errors)) {
        se_log_err("CStrResMgr::parseJsonLangFile(): error: %s", errors.c_str());
    } else if (read) {
        se_log_info("CStrResMgr::parseJsonLangFile(): parsed");
        const Json::Value& root = *document;
        // A file is accepted only if its root is an object with "Usage" equal to "UI language",
        // string "Locale id" and "Language name" members, and an object "Strings".
        accepted = root.type() == Json::objectValue && root["Usage"].isString() &&
                   root["Usage"].asString() == "UI language" && root["Locale id"].isString() &&
                   root["Language name"].isString() && root["Strings"].type() == Json::objectValue;
    }
    if (!accepted) {
        se_log_info("CStrResMgr::parseJsonLangFile(): failed");
        return false;
    }
    const Json::Value& root = *document;
    language.legacyId = 0;
    language.localeId = root["Locale id"].asString().c_str();
    language.languageName = root["Language name"].asString().c_str();
    // The fallback flag is optional: anything but a true boolean leaves the language as a
    // non-fallback.
    language.fallback = root["Use as fallback language"].isBool() && root["Use as fallback language"].asBool();
    language.document = std::move(document);
    se_log_info("CStrResMgr::parseJsonLangFile(): ok");
    return true;
}

void CStrResMgr::loadLegacyLanguages(const CFilePath& keyDbPath, const CFilePath& folder) {
    m_keyDb.open(keyDbPath.c_str());
    // Legacy lookups in getText are enabled only when the key database has a "Strings" table.
    // selectLegacyLanguage narrows this further per language database.
    m_legacy = m_keyDb.tableExists("Strings");
    // These statements stay prepared for resolveLegacy, which binds, steps and resets them for
    // each lookup.
    m_keyIdQuery.prepare("SELECT id FROM Strings WHERE strid=?", m_keyDb);
    m_keyInsert.prepare("INSERT INTO Strings (strid) VALUES (?)", m_keyDb);
    if (!m_keyDb.tableExists("Langs"))
        return;
    CSQLiteRecordset langs("SELECT id,name,langdb,map_id FROM Langs ORDER BY id", m_keyDb);
    for (; !langs.isEOF() && m_nCount < maxLanguages; langs.moveNext()) {
        const CString langdb(langs.getString(2));
        // langdb becomes a file path below, so a name with a separator, a drive colon or ".." is
        // skipped. That row then takes no slot.
        if (!isPlainFileName(langdb)) {
            se_log_warn("CStrResMgr::init(): language %lld: unusable database name", static_cast<long long>(langs.getInt64(0)));
            continue;
        }
        SLanguageInfo& language = m_languages[m_nCount++];
        language.legacyId = langs.getInt64(0);
        language.localeId = legacyLocaleId(langdb);
        language.languageName = langs.getString(1);
        language.mapLanguage = langs.getString(3);
        language.legacyDbPath = langdb;
        // For example, "engres" becomes "<app dir>/engres.db", and its locale id becomes "en_US"
        // through legacyLocales.
        language.legacyDbPath.addExtension("db");
        CFileSystem::MakeAbsolute(language.legacyDbPath);
        // The locale id names the output file, so it passes the same plain-name check before
        // "<folder>/<localeId>.lang" is written.
        if (isPlainFileName(language.localeId)) {
            CFilePath output = folder;
            output.append(language.localeId);
            output.addExtension("lang");
            dumpSqliteLangDb(language, output);
        }
    }
    selectLanguage(m_nCurr);
}

bool CStrResMgr::dumpSqliteLangDb(const SLanguageInfo& language, const CFilePath& output) {
    Json::Value root(Json::objectValue);
    root["Usage"] = "UI language";
    root["Locale id"] = language.localeId.c_str();
    root["Language name"] = language.languageName.c_str();
    Json::Value& strings = root["Strings"] = Json::Value(Json::objectValue);
    CSQLiteDB languageDb(language.legacyDbPath.c_str());
    {
        // Only keys whose strid matches the LIKE pattern 'T_ID_%' are exported. A key without a
        // text in this language gets an empty string.
        CSQLiteRecordset keys("SELECT id,strid FROM Strings WHERE strid like 'T_ID_%' ORDER BY id", m_keyDb);
        CSQLiteRecordset texts("SELECT id,str FROM Strings ORDER BY id", languageDb);
        // The recordsets live in an inner scope, so they are closed before the file is written.
        walkLegacyTexts(keys, texts, [&](int64_t, const char* key, const char* text) {
            const char* value = text ? text : "";
            se_log_info("CStrResMgr::dumpSqliteLangDb(): id %s, value %s", key ? key : "", value);
            if (key)
                strings[key] = value;
        });
    }
    // The whole JSON document is written, replacing any existing file at the output path.
    return writeFileReplacing(output, styledJson(root));
}

CString CStrResMgr::legacyLocaleId(const CString& langdb) {
    for (const auto& legacy : legacyLocales)
        if (std::strcmp(langdb.c_str(), legacy.langdb) == 0)
            return CString(legacy.localeId);
    return langdb;
}

// Preferred locales get "01" to "08", and others get "1" followed by their locale id. Since '0'
// sorts before '1', "ru_RU" ("01") precedes "el_GR" ("08"), which precedes "fr_FR" ("1fr_FR").
CString CStrResMgr::languageOrderKey(const SLanguageInfo& language) {
    for (std::size_t i = 0; i < sizeof preferredLocales / sizeof preferredLocales[0]; ++i) {
        if (std::strcmp(language.localeId.c_str(), preferredLocales[i]) == 0) {
            CString key;
            key.format("%02d", static_cast<int>(i + 1));
            return key;
        }
    }
    return CString("1") + language.localeId;
}

bool CStrResMgr::isPlainFileName(const CString& name) {
    const char* text = name.c_str();
    // An empty name, a name containing '/', '\\' or ':', and any name containing ".." are all
    // rejected.
    return *text != '\0' && std::strpbrk(text, "/\\:") == nullptr && std::strstr(text, "..") == nullptr;
}

void CStrResMgr::selectLanguage(int index) {
    // An out-of-range index, or a call before init, changes nothing.
    if (!m_languages || index < 0 || index >= m_nCount)
        return;
    if (m_languages[index].document) {
        m_nCurr = index;
        // A JSON language needs no database. Emptying the cached texts makes the next c_str
        // resolve each key against the new document.
        emptyTexts();
        notify();
        return;
    }
    // A legacy language whose database file is missing is not selected, and the current language
    // stays.
    if (CFileSystem::Exists(m_languages[index].legacyDbPath))
        selectLegacyLanguage(index);
}

void CStrResMgr::selectLegacyLanguage(int index) {
    // The old text query belongs to the old connection, so it is finalized before that connection
    // closes.
    m_textQuery.close();
    m_langDb.close();
    m_nCurr = index;
    m_langDb.open(m_languages[index].legacyDbPath.c_str());
    // Legacy mode survives only if this language database also has a "Strings" table. Once false,
    // it stays false for later selections.
    m_legacy = m_legacy && m_langDb.tableExists("Strings");
    m_textQuery.prepare("SELECT str FROM Strings WHERE id=?", m_langDb);
    emptyTexts();
    preloadLegacyTexts();
    notify();
}

void CStrResMgr::preloadLegacyTexts() {
    CSQLiteRecordset keys("SELECT id,strid FROM Strings ORDER BY id", m_keyDb);
    CSQLiteRecordset texts("SELECT id,str FROM Strings ORDER BY id", m_langDb);
    // Fills m_keys for every key in the key database, including keys no handle has registered. The
    // stored ids let resolveLegacy skip the key lookup.
    walkLegacyTexts(keys, texts, [&](int64_t id, const char* key, const char* text) {
        if (!key)
            return;
        SStrResEntry& entry = m_keys[CString(key)];
        // A new entry gets its key and manager here, while an entry created by registerKey keeps
        // the ones it has.
        if (entry.key.isEmpty()) {
            entry.key = key;
            entry.manager = this;
        }
        entry.id = id;
        if (text)
            entry.text = text;
    });
}

const SLanguageInfo* CStrResMgr::getLanguage(int index) const {
    return m_languages && index >= 0 && index < m_nCount ? &m_languages[index] : nullptr;
}

const SLanguageInfo* CStrResMgr::getFallbackLanguage() const {
    // The first language flagged as fallback is returned, or the current language when none is
    // flagged.
    for (int i = 0; i < m_nCount; ++i)
        if (m_languages[i].fallback)
            return &m_languages[i];
    return getCurrentLanguage();
}

int CStrResMgr::findLanguage(const CString& localeId) const {
    for (int i = 0; i < m_nCount; ++i)
        if (equalsIgnoringCase(m_languages[i].localeId.c_str(), localeId.c_str()))
            return i;
    // The second pass compares only the first two characters, so "en_GB" finds "en_US". With no
    // match at all, index 0 is returned.
    for (int i = 0; i < m_nCount; ++i)
        if (strncasecmp(m_languages[i].localeId.c_str(), localeId.c_str(), 2) == 0)
            return i;
    return 0;
}

void CStrResMgr::registerKey(CStrRes& handle, const char* key, int caseVariant) {
    const CString name(key);
    SStrResEntry& entry = m_keys[name];
    // The entry is created on first use. Several handles may share it, and the last registration
    // sets caseVariant.
    if (!entry.manager) {
        entry.key = name;
        entry.manager = this;
    }
    entry.caseVariant = caseVariant;
    handle.m_entry = &entry;
}

void CStrResMgr::releaseKey(CStrRes& handle) { handle.m_entry = nullptr; }

const CString& CStrResMgr::getText(SStrResEntry& entry) {
    if (m_legacy) {
        resolveLegacy(entry);
    } else if (m_languages) {
        const SLanguageInfo* current = getCurrentLanguage();
        // The current language is tried first, then each fallback language in sorted order until
        // one has the key.
        if (!findInLanguage(current ? current->document.get() : nullptr, entry)) {
            for (int i = 0; i < m_nCount; ++i)
                if (m_languages[i].fallback && findInLanguage(m_languages[i].document.get(), entry))
                    break;
        }
    }
    // A key with no text anywhere shows the key itself, which also makes c_str skip the lookup
    // next time.
    if (entry.text.isEmpty())
        entry.text = entry.key;
    return entry.text;
}

void CStrResMgr::resolveLegacy(SStrResEntry& entry) {
    // An id of 0 means the key has not been looked up yet.
    if (entry.id == 0) {
        CString base;
        int variant = entry.caseVariant;
        // A recognised "#lowercase" or "#uppercase" suffix overrides the registered case variant.
        // Any "#" suffix is cut from the name that is looked up.
        splitCaseVariant(entry.key, base, variant);
        entry.caseVariant = variant;
        m_keyIdQuery.bindText(1, base.c_str());
        if (m_keyIdQuery.step() == rowCode)
            entry.id = m_keyIdQuery.getInt64(0);
        // The reset after each step lets the statement be bound again on the next lookup.
        m_keyIdQuery.reset();
        // An unknown key is added to the key database. The entry's id stays 0, so the next lookup
        // finds the new row by name.
        if (entry.id == 0) {
            // The new row's id is not read back: this lookup ends without a text.
            m_keyInsert.bindText(1, base.c_str());
            m_keyInsert.step();
            m_keyInsert.reset();
        }
    }
    if (entry.id == 0)
        return;
    m_textQuery.bindInt64(1, entry.id);
    if (m_textQuery.step() == rowCode)
        entry.text = m_textQuery.getString(0);
    m_textQuery.reset();
    // For example, "T_ID_OK#uppercase" looks up "T_ID_OK" and returns its text in capitals.
    if (entry.caseVariant == 2)
        entry.text.makeUpper();
    else if (entry.caseVariant == 1)
        entry.text.makeLower();
}

bool CStrResMgr::findInLanguage(const Json::Value* document, SStrResEntry& entry) const {
    if (!document)
        return false;
    const Json::Value& strings = (*document)["Strings"];
    if (strings.type() != Json::objectValue)
        return false;
    CString variant = entry.key;
    variant += "#";
    variant += m_variantSuffix;
    // The variant key is tried before the plain one: with suffix "short", "T_ID_OK#short" wins
    // over "T_ID_OK". Only string members count.
    for (const CString* name : {&variant, &entry.key}) {
        // find looks up a member without inserting it.
        const Json::Value* member = strings.find(name->c_str(), name->c_str() + std::strlen(name->c_str()));
        if (member && member->isString()) {
            entry.text = member->asString().c_str();
            return true;
        }
    }
    return false;
}

void CStrResMgr::splitCaseVariant(const CString& key, CString& base, int& caseVariant) {
    base = key;
    const int hash = key.findChar('#');
    if (hash < 0)
        return;
    CString suffix = key.mid(hash + 1);
    // The suffix is compared case-insensitively, so "#UpperCase" also gives 2. Other suffixes
    // leave caseVariant unchanged.
    suffix.makeLower();
    if (suffix == CString("lowercase"))
        caseVariant = 1;
    else if (suffix == CString("uppercase"))
        caseVariant = 2;
    base.truncate(hash);
}

void CStrResMgr::addLangChangedListener(IOnLangChanged* listener) {
    if (!listener)
        return;
    // Listeners form an intrusive list through m_nextListener. New ones go to the front, so notify
    // calls the newest first.
    listener->m_nextListener = m_listeners;
    m_listeners = listener;
}

void CStrResMgr::removeLangChangedListener(IOnLangChanged* listener) {
    // Walking the links themselves lets the head be unlinked like any other node. A listener not
    // found is ignored.
    for (IOnLangChanged** link = &m_listeners; *link; link = &(*link)->m_nextListener) {
        if (*link == listener) {
            *link = listener->m_nextListener;
            listener->m_nextListener = nullptr;
            return;
        }
    }
}

void CStrResMgr::notify() {
    for (IOnLangChanged* listener = m_listeners; listener; listener = listener->m_nextListener)
        listener->onLangChanged();
}

void CStrResMgr::emptyTexts() {
    // Only the cached texts are cleared. Keys and ids stay, so lookups resume against the newly
    // selected language.
    for (auto& key : m_keys)
        key.second.text.clear();
}

void CStrResMgr::clearTexts() {
    for (auto& key : m_keys) {
        // Unlike emptyTexts, this also clears keys and ids, so legacy lookups start from scratch.
        key.second.key.clear();
        key.second.text.clear();
        key.second.id = 0;
    }
}

void registerLangChangedListener(CStrResMgr::IOnLangChanged* listener) {
    CStrResMgr::instance().addLangChangedListener(listener);
}

void unregisterLangChangedListener(CStrResMgr::IOnLangChanged* listener) {
    CStrResMgr::instance().removeLangChangedListener(listener);
}

// ---- localised JSON members ------------------------------------------------------

CString getLocalizedString(const Json::Value& value, const CString& language, const CString* fallback) {
    // A plain value is the text for every language.
    if (value.type() != Json::objectValue)
        return textOf(value);
    const Json::Value* languageMatch = nullptr;
    const Json::Value* fallbackMatch = nullptr;
    const Json::Value* neutralMatch = nullptr;
    const Json::Value::Members names = value.getMemberNames();
    for (const std::string& name : names) {
        if (equalsIgnoringCase(name.c_str(), language.c_str()))
            languageMatch = &value[name];
        else if (fallback && equalsIgnoringCase(name.c_str(), fallback->c_str()))
            fallbackMatch = &value[name];
        else if (equalsIgnoringCase(name.c_str(), "neutral"))
            neutralMatch = &value[name];
    }
    // The order of preference is the exact language, then the fallback, then "neutral", then the
    // first member name. For example, {"de":"Ja","neutral":"Yes"} with language "EN" and no
    // fallback gives "Yes".
    const Json::Value* chosen = languageMatch ? languageMatch : fallbackMatch ? fallbackMatch : neutralMatch;
    if (!chosen && !names.empty())
        chosen = &value[names.front()];
    // An empty object yields an empty text.
    return chosen ? textOf(*chosen) : CString();
}

CString getLocalizedString(const Json::Value& value, const CString& language) {
    // No fallback language is given, so only the language, "neutral" or the first member can
    // match.
    return getLocalizedString(value, language, nullptr);
}

}  // namespace navsys
