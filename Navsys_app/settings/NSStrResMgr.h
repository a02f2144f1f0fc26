#pragma once
// UI texts by key ("T_ID_BACK") in the current UI language.
//
// CStrResMgr loads the languages from the JSON language files "*.lang" in
// the folder "langres" of the application directory; without any it serves
// the run from the older databases ("strres.db" and one database per
// language) and converts each of their languages into a language file for
// the next run. It keeps one entry per key that caches the resolved text;
// CStrRes is the handle (one pointer) through which screens hold a text.
//
// Language file: UTF-8 JSON (optional byte-order mark), a root object with
// "Usage" exactly "UI language", the strings "Locale id" and "Language
// name", the object "Strings" (key -> text; "KEY#landscape" and
// "KEY#portrait" override "KEY" for that screen orientation) and the
// optional boolean "Use as fallback language".
//
// Modes: language files (count > 0, legacy flag false), legacy databases
// (legacy flag true until a language database lacks "Strings"), or none
// (every text is its key). Resolution of a key: the current language, then
// each fallback language in table order; a key without a text shows itself.
//
// Threads: the tables, cached texts and listeners are used by the start-up
// code and then by the screens on the main drawing thread only.
// Outside names that become file names (locale ids, language database
// stems) are plain names: no separator and no "..".

#include "NSFilePath.h"
#include "NSSQLiteDB.h"
#include "NSSingleton.h"
#include "NSString.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Json {
class Value;
}

namespace navsys {

class CStrResMgr;

struct SLanguageInfo {
    SLanguageInfo();
    ~SLanguageInfo();
    SLanguageInfo(SLanguageInfo&&) noexcept;
    SLanguageInfo& operator=(SLanguageInfo&&) noexcept;
    SLanguageInfo(const SLanguageInfo&) = delete;
    SLanguageInfo& operator=(const SLanguageInfo&) = delete;

    int64_t legacyId;            // "Langs".id; 0 for a language file
    CString mapLanguage;         // "Langs".map_id; empty for a language file
    CString localeId;            // "ru_RU"
    CString languageName;        // shown in the language lists
    CFilePath legacyDbPath;      // absolute; empty for a language file
    bool fallback;               // consulted when the current language lacks a key
    std::unique_ptr<Json::Value> document;  // the parsed file; null for a legacy language
};

struct SStrResEntry {
    CString key;          // the whole key, any "#" suffix included
    int64_t id = 0;       // legacy string id; 0 = not looked up yet
    CString text;         // empty = not resolved yet
    int32_t caseVariant = 0;  // 0 none, 1 lower case, 2 upper case
    CStrResMgr* manager = nullptr;
};

class CStrRes {
public:
    CStrRes() : m_entry(nullptr) {}
    explicit CStrRes(const char* key, int caseVariant = 0);
    CStrRes(CStrResMgr& manager, const char* key, int caseVariant = 0);
    CStrRes(const CStrRes& other) = default;
    CStrRes& operator=(const CStrRes& other) = default;
    ~CStrRes();

    // The text in the current language; the empty text for a null handle.
    const CString& c_str() const;
    SStrResEntry* entry() const { return m_entry; }

private:
    friend class CStrResMgr;
    SStrResEntry* m_entry;
};

class CStrResMgr : public TSimpleSingleton<CStrResMgr> {
public:
    static constexpr int maxLanguages = 64;

    class IOnLangChanged {
    public:
        IOnLangChanged() : m_nextListener(nullptr) {}
        virtual ~IOnLangChanged() = default;
        IOnLangChanged(const IOnLangChanged&) = delete;
        IOnLangChanged& operator=(const IOnLangChanged&) = delete;
        IOnLangChanged(IOnLangChanged&&) = delete;
        IOnLangChanged& operator=(IOnLangChanged&&) = delete;

        virtual void onLangChanged() = 0;

    private:
        friend class CStrResMgr;
        IOnLangChanged* m_nextListener;
    };

    CStrResMgr();
    ~CStrResMgr() override;

    // Loads the languages; keyDbPath is the legacy key database
    // ("strres.db"), relative paths from the application directory.
    void init(const char* keyDbPath);
    bool parseJsonLangFile(const CFilePath& path, SLanguageInfo& language);
    bool dumpSqliteLangDb(const SLanguageInfo& language, const CFilePath& output);
    static CString legacyLocaleId(const CString& langdb);
    static CString languageOrderKey(const SLanguageInfo& language);

    // Indexes outside 0..count-1 change nothing.
    void selectLanguage(int index);
    int getLanguageCount() const { return m_nCount; }
    int getCurrentIndex() const { return m_nCurr; }
    // Null for an index outside 0..count-1.
    const SLanguageInfo* getLanguage(int index) const;
    const SLanguageInfo* getCurrentLanguage() const { return getLanguage(m_nCurr); }
    // The first fallback language in table order, else the current one.
    const SLanguageInfo* getFallbackLanguage() const;
    // By locale id ignoring case, then by its first two letters; else 0.
    int findLanguage(const CString& localeId) const;
    bool isLegacy() const { return m_legacy; }

    void registerKey(CStrRes& handle, const char* key, int caseVariant);
    void releaseKey(CStrRes& handle);
    const CString& getText(SStrResEntry& entry);
    bool findInLanguage(const Json::Value* document, SStrResEntry& entry) const;
    static void splitCaseVariant(const CString& key, CString& base, int& caseVariant);

    // A null listener is ignored; removing one that is not registered
    // changes nothing.
    void addLangChangedListener(IOnLangChanged* listener);
    void removeLangChangedListener(IOnLangChanged* listener);

    // "landscape" or "portrait": the orientation variant of the keys.
    void setVariantSuffix(const CString& suffix) { m_variantSuffix = suffix; }
    // Empties the key, text and id of every entry (at the application's end).
    void clearTexts();

    // A name that may become a file name: not empty, no separator, no "..".
    static bool isPlainFileName(const CString& name);

private:
    void loadLanguageFiles(const CFilePath& folder);
    void loadLegacyLanguages(const CFilePath& keyDbPath, const CFilePath& folder);
    void selectLegacyLanguage(int index);
    void preloadLegacyTexts();
    void resolveLegacy(SStrResEntry& entry);
    void emptyTexts();
    void notify();

    CSQLiteDB m_keyDb;
    CSQLiteDB m_langDb;
    int32_t m_nCount;
    int32_t m_nCurr;
    std::unique_ptr<SLanguageInfo[]> m_languages;
    std::map<CString, SStrResEntry> m_keys;
    IOnLangChanged* m_listeners;
    CSQLiteRecordset m_keyIdQuery;
    CSQLiteRecordset m_keyInsert;
    CSQLiteRecordset m_textQuery;
    bool m_legacy;
    CString m_variantSuffix;
};

void registerLangChangedListener(CStrResMgr::IOnLangChanged* listener);
void unregisterLangChangedListener(CStrResMgr::IOnLangChanged* listener);

// The text of the member of a JSON object that belongs to the language
// (ignoring case), else to the fallback, else "neutral", else the first
// member; a value that is not an object gives its own text.
CString getLocalizedString(const Json::Value& value, const CString& language, const CString* fallback);
CString getLocalizedString(const Json::Value& value, const CString& language);

}  // namespace navsys
