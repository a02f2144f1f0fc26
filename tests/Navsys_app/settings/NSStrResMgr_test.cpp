/*
 * Tests CStrResMgr, which loads language files from the langres folder, orders them and resolves
 * keys through CStrRes handles. A key is looked up in the current language, then in the fallback
 * languages. A "#variant" form is tried before the plain key, and the key itself is shown when
 * nothing is found. Other cases cover language switching and its listeners, the limit on loaded
 * languages, conversion of older SQLite string databases into language files, and
 * getLocalizedString's choice from a per-locale JSON object.
 */
#include "NSStrResMgr.h"

#include "NSJsonFile.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <set>
#include <string>
#include <vector>

namespace {

using navsys::CStrRes;
using navsys::CStrResMgr;
using navsys::CString;
using settings_test::RawDb;
using settings_test::TempAppDirectory;

std::string text(const CString& s) { return s.c_str(); }

// A language file; strings is the JSON text of the "Strings" member.
std::string languageFile(const std::string& locale, const std::string& strings, bool fallback = false) {
    return "{\"Usage\": \"UI language\", \"Locale id\": \"" + locale + "\", \"Language name\": \"" + locale +
           " name\", \"Strings\": " + strings + (fallback ? ", \"Use as fallback language\": true" : "") + "}";
}

// Each call resolves through a new CStrRes handle.
std::string shown(CStrResMgr& manager, const char* key) { return text(CStrRes(manager, key).c_str()); }

TEST(StrResMgr, KeysResolveInTheCurrentLanguageThenTheFallbacksInTableOrder) {
    TempAppDirectory app;
    app.write("langres/ru.lang", languageFile("ru_RU", R"({"A": "а", "E": "", "F": 5})"));
    app.write("langres/de.lang", languageFile("de_DE", R"({"B": "b-de", "C": "c-de"})", true));
    app.write("langres/en.lang", languageFile("en_US", R"({"B": "b-en", "E": "e-en", "F": "f-en"})", true));
    CStrResMgr manager;
    manager.init("strres.db");
    ASSERT_EQ(manager.getLanguageCount(), 3);
    const struct {
        const char* key;
        const char* text;
    } cases[] = {{"A", "а"}, {"B", "b-en"}, {"C", "c-de"}, {"D", "D"}, {"E", "E"}, {"F", "f-en"}};
    for (const auto& c : cases) {
        EXPECT_EQ(shown(manager, c.key), c.text) << c.key;
        EXPECT_EQ(shown(manager, c.key), c.text) << c.key << " read again";
    }
    EXPECT_EQ(text(manager.getFallbackLanguage()->localeId), "en_US");
}

TEST(StrResMgr, OrientationVariantOverridesTheKey) {
    TempAppDirectory app;
    app.write("langres/en.lang",
              languageFile("en_US", R"({"T": "plain", "T#landscape": "wide", "T#portrait": "tall", "U": "only"})"));
    const struct {
        const char* suffix;
        const char* t;
    } cases[] = {{"landscape", "wide"}, {"portrait", "tall"}, {"", "plain"}};
    for (const auto& c : cases) {
        CStrResMgr manager;
        manager.init("strres.db");
        manager.setVariantSuffix(c.suffix);
        EXPECT_EQ(shown(manager, "T"), c.t) << c.suffix;
        EXPECT_EQ(shown(manager, "U"), "only") << c.suffix;
    }
}

// Only two files are accepted: the one with a UTF-8 BOM and the one with an upper-case extension.
// Rejected files have "Usage" in other case, "Strings" that is null or an array, a numeric "Locale
// id", broken JSON, another extension, or sit in a subfolder.
TEST(StrResMgr, OnlyWellFormedLanguageFilesAreLoaded) {
    TempAppDirectory app;
    app.write("langres/bom.lang", "\xEF\xBB\xBF" + languageFile("en_US", R"({"K": "with bom"})"));
    app.write("langres/upper.LANG", languageFile("de_DE", R"({})"));
    app.write("langres/usage.lang",
              R"({"Usage": "ui language", "Locale id": "fr_FR", "Language name": "x", "Strings": {}})");
    app.write("langres/null.lang", languageFile("fr_FR", "null"));
    app.write("langres/array.lang", languageFile("fr_FR", "[]"));
    app.write("langres/locale.lang",
              R"({"Usage": "UI language", "Locale id": 7, "Language name": "x", "Strings": {}})");
    app.write("langres/broken.lang", R"({"Usage": "UI language", )");
    app.write("langres/other.txt", languageFile("it_IT", R"({})"));
    app.write("langres/sub/deep.lang", languageFile("es_ES", R"({})"));
    CStrResMgr manager;
    manager.init("strres.db");
    ASSERT_EQ(manager.getLanguageCount(), 2);
    EXPECT_EQ(text(manager.getLanguage(0)->localeId), "en_US");
    EXPECT_EQ(text(manager.getLanguage(1)->localeId), "de_DE");
    EXPECT_EQ(shown(manager, "K"), "with bom");
}

TEST(StrResMgr, LanguagesAreOrderedKnownLocalesFirstThenByLocaleId) {
    TempAppDirectory app;
    for (const char* locale : {"fr_FR", "zz_ZZ", "en_US", "aa_AA", "ru_RU"})
        app.write(std::string("langres/") + locale + ".lang", languageFile(locale, "{}"));
    CStrResMgr manager;
    manager.init("strres.db");
    std::string order;
    for (int i = 0; i < manager.getLanguageCount(); ++i)
        order += text(manager.getLanguage(i)->localeId) + " ";
    // Known locales come first, ru_RU before en_US, and the rest follow by locale id. The first
    // language is current after init.
    EXPECT_EQ(order, "ru_RU en_US aa_AA fr_FR zz_ZZ ");
    EXPECT_EQ(manager.getCurrentIndex(), 0);
    // Lookup ignores case, and "en_GB" falls to en_US. An unknown locale gives index 0.
    EXPECT_EQ(manager.findLanguage("EN_us"), 1);
    EXPECT_EQ(manager.findLanguage("en_GB"), 1);
    EXPECT_EQ(manager.findLanguage("pt_BR"), 0);
}

class Journal : public CStrResMgr::IOnLangChanged {
public:
    Journal(const char* name, std::string& log) : name_(name), log_(log) {}
    // Appending its name on each call records the order in which listeners are told.
    void onLangChanged() override { log_ += name_; }

private:
    const char* name_;
    std::string& log_;
};

TEST(StrResMgr, SwitchingTheLanguageEmptiesEveryTextAndTellsTheListeners) {
    TempAppDirectory app;
    app.write("langres/ru.lang", languageFile("ru_RU", R"({"T_ID_BACK": "Назад"})"));
    app.write("langres/en.lang", languageFile("en_US", R"({"T_ID_BACK": "Back"})"));
    CStrResMgr manager;
    manager.init("strres.db");
    CStrRes back(manager, "T_ID_BACK");
    CStrRes same(manager, "T_ID_BACK");
    // Handles for the same key share one entry, which is why switching the language changes what
    // `same` shows.
    EXPECT_EQ(back.entry(), same.entry());
    EXPECT_EQ(text(back.c_str()), "Назад");
    std::string log;
    Journal a("a", log);
    Journal b("b", log);
    manager.addLangChangedListener(&a);
    manager.addLangChangedListener(&b);
    // The null listener and the out-of-range selections are ignored, and no listener is called for
    // them.
    manager.addLangChangedListener(nullptr);
    manager.selectLanguage(2);
    manager.selectLanguage(-1);
    EXPECT_EQ(log, "");
    EXPECT_EQ(manager.getLanguage(2), nullptr);
    EXPECT_EQ(manager.getLanguage(-1), nullptr);
    manager.selectLanguage(1);
    // "ba" shows that listeners are told in reverse order of adding.
    EXPECT_EQ(log, "ba");
    EXPECT_EQ(text(same.c_str()), "Back");
    manager.removeLangChangedListener(&b);
    manager.selectLanguage(0);
    EXPECT_EQ(log, "baa");
    EXPECT_EQ(text(back.c_str()), "Назад");
}

TEST(StrResMgr, WithoutLanguagesEveryTextIsItsKey) {
    TempAppDirectory app;
    CStrResMgr manager;
    manager.init("strres.db");
    EXPECT_EQ(manager.getLanguageCount(), 0);
    EXPECT_EQ(manager.getCurrentLanguage(), nullptr);
    EXPECT_EQ(shown(manager, "T_ID_TO_MAP"), "T_ID_TO_MAP");
    EXPECT_EQ(text(CStrRes().c_str()), "");
}

// Seventy files x100 to x169 are written, but only 64 load, at indexes 0 to 63.
TEST(StrResMgr, AtMostSixtyFourLanguagesAreLoaded) {
    TempAppDirectory app;
    for (int i = 0; i < 70; ++i) {
        const std::string locale = "x" + std::to_string(100 + i);
        app.write("langres/" + locale + ".lang", languageFile(locale, "{}"));
    }
    CStrResMgr manager;
    manager.init("strres.db");
    EXPECT_EQ(manager.getLanguageCount(), CStrResMgr::maxLanguages);
    EXPECT_NE(manager.getLanguage(63), nullptr);
    EXPECT_EQ(manager.getLanguage(64), nullptr);
}

// The older databases: keys in "strres.db", one text database per language.
void writeLegacyDatabases(const TempAppDirectory& app) {
    RawDb keys(app.file("strres.db"));
    keys.exec("CREATE TABLE Strings (id INTEGER PRIMARY KEY, strid TEXT)");
    keys.exec("INSERT INTO Strings VALUES (1,'T_ID_BACK'),(2,'APP_TITLE'),(3,'T_ID_NEXT'),(4,'T_ID_QUIT')");
    keys.exec("CREATE TABLE Langs (id INTEGER PRIMARY KEY, name TEXT, langdb TEXT, map_id TEXT)");
    keys.exec("INSERT INTO Langs VALUES (1,'English','engres','en'),(2,'Русский','rusres','ru'),"
              "(3,'Escape','..\\escape','xx')");
    RawDb english(app.file("engres.db"));
    english.exec("CREATE TABLE Strings (id INTEGER PRIMARY KEY, str TEXT)");
    english.exec("INSERT INTO Strings VALUES (1,'Back'),(2,'Navigator'),(4,'Quit')");
    RawDb russian(app.file("rusres.db"));
    russian.exec("CREATE TABLE Strings (id INTEGER PRIMARY KEY, str TEXT)");
    russian.exec("INSERT INTO Strings VALUES (1,'Назад'),(3,'Далее')");
}

TEST(StrResMgr, LegacyDatabasesServeTheRunAndAreConvertedKeepingOnlyTheScreenKeys) {
    TempAppDirectory app;
    writeLegacyDatabases(app);
    {
        CStrResMgr manager;
        manager.init("strres.db");
        EXPECT_TRUE(manager.isLegacy());
        ASSERT_EQ(manager.getLanguageCount(), 2);
        EXPECT_EQ(text(manager.getLanguage(0)->localeId), "en_US");
        EXPECT_EQ(text(manager.getLanguage(1)->mapLanguage), "ru");
        const struct {
            const char* key;
            const char* text;
        } cases[] = {{"T_ID_BACK", "Back"},           {"T_ID_BACK#uppercase", "BACK"},
                     {"T_ID_QUIT#LowerCase", "quit"}, {"T_ID_QUIT#bold", "Quit"},
                     {"APP_TITLE", "Navigator"},      {"T_ID_NEXT", "T_ID_NEXT"},
                     {"T_ID_NEW", "T_ID_NEW"}};
        for (const auto& c : cases)
            EXPECT_EQ(shown(manager, c.key), c.text) << c.key;
        manager.selectLanguage(1);
        EXPECT_EQ(shown(manager, "T_ID_NEXT"), "Далее");
        EXPECT_EQ(shown(manager, "T_ID_BACK"), "Назад");
    }
    RawDb keys(app.file("strres.db"));
    EXPECT_EQ(keys.value("SELECT count(*) FROM Strings WHERE strid='T_ID_NEW'"), "1");  // unknown keys are added

    // Only two language files are written, named by locale id, and nothing is created for the
    // third language's path.
    EXPECT_EQ(settings_test::folderNames(app.file("langres")), (std::set<std::string>{"en_US.lang", "ru_RU.lang"}));
    EXPECT_EQ(settings_test::folderNames(app.path()).count("escape.lang"), 0u);
    Json::Value english;
    ASSERT_TRUE(navsys::parseJson(testing_support::read_file(app.file("langres/en_US.lang")), english));
    EXPECT_EQ(english["Usage"].asString(), "UI language");
    EXPECT_EQ(english["Language name"].asString(), "English");
    EXPECT_FALSE(english.isMember("Use as fallback language"));
    // APP_TITLE is left out of the converted strings, and a key with no text in that language is
    // kept with an empty string.
    EXPECT_EQ(english["Strings"].getMemberNames(), (std::vector<std::string>{"T_ID_BACK", "T_ID_NEXT", "T_ID_QUIT"}));
    EXPECT_EQ(english["Strings"]["T_ID_NEXT"].asString(), "");  // no text of that id

    // The next run uses the converted files.
    CStrResMgr manager;
    manager.init("strres.db");
    EXPECT_FALSE(manager.isLegacy());
    // On the converted run ru_RU leads because of locale ordering.
    EXPECT_EQ(text(manager.getLanguage(0)->localeId), "ru_RU");
    EXPECT_EQ(shown(manager, "T_ID_NEXT"), "Далее");
}

TEST(StrResMgr, LocalisedMemberFollowsLanguageFallbackNeutralThenFirst) {
    const CString french("fr_FR");
    const CString russian("ru_RU");
    const struct {
        const char* json;
        const CString* fallback;
        const char* text;
    } cases[] = {
        {R"({"de_DE": "de", "neutral": "n"})", &russian, "n"},
        {R"({"FR_fr": "fr", "ru_RU": "ru", "neutral": "n"})", &russian, "fr"},
        {R"({"de_DE": "de", "ru_ru": "ru"})", &russian, "ru"},
        {R"({"zz": "last", "aa": "first"})", &russian, "first"},
        {R"({})", &russian, ""},
        {R"("plain")", nullptr, "plain"},
        {R"(null)", nullptr, ""},
        {R"(true)", nullptr, "true"},
        {R"({"fr_FR": [1, 2]})", nullptr, ""},
    };
    for (const auto& c : cases) {
        Json::Value value;
        ASSERT_TRUE(navsys::parseJson(c.json, value)) << c.json;
        EXPECT_EQ(text(navsys::getLocalizedString(value, french, c.fallback)), c.text) << c.json;
    }
}

}  // namespace
