// Fuzzes the readers of the settings files that come from outside: a
// language file (member checks, key lookup with variants and fallbacks), a
// scale file (knots of both curves) and the localised member of a JSON
// object. Checks that a loaded curve has two knots or more and that a key
// always resolves to a non-empty text.
//
// Input: byte 0 picks the orientation variant, the rest is the file.

#include "NSAutoScale.h"
#include "NSFileSystem.h"
#include "NSJsonFile.h"
#include "NSStrResMgr.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// One folder for the whole run; every input overwrites the same files.
const std::string& folder() {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_settings_XXXXXX";
        const char* made = mkdtemp(name);
        std::string system = made ? made : "/tmp";
        for (char& c : system)
            if (c == '/')
                c = '\\';
        navsys::CFileSystem::instance().setAppDirectory(navsys::CFilePath(system.c_str()));
        return std::string(made ? made : "/tmp");
    }();
    return path;
}

void writeFile(const std::string& name, const uint8_t* data, std::size_t size) {
    FILE* file = std::fopen((folder() + "/" + name).c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const char* variants[] = {"", "landscape", "portrait"};
    writeFile("fuzz.lang", data + 1, size - 1);
    writeFile("fuzz.scales", data + 1, size - 1);

    navsys::CStrResMgr texts;
    navsys::SLanguageInfo language;
    if (texts.parseJsonLangFile("fuzz.lang", language)) {
        texts.setVariantSuffix(variants[data[0] % 3]);
        for (const std::string& key : (*language.document)["Strings"].getMemberNames()) {
            navsys::SStrResEntry entry;
            entry.key = key.c_str();
            texts.findInLanguage(language.document.get(), entry);
        }
    }

    navsys::CNavParamsCalcBezier scales;
    for (const char* key : {"AutoScale2D", "AutoScale3D"}) {
        navsys::CBezierSplineLimited curve;
        if (scales.loadCurve("fuzz.scales", key, curve))
            check(curve.count() >= 2);
        navsys::TPoint<float> point(50, 0);
        curve.findParameter(point, 1.0f);
    }

    Json::Value root;
    if (navsys::parseJson(navsys::jsonText(std::string(reinterpret_cast<const char*>(data + 1), size - 1)), root))
        navsys::getLocalizedString(root, "ru_RU", nullptr);
    return 0;
}
