/*
 * Connects the application's resource interface to the settings singletons. The profile store, the
 * text manager and the image manager are each opened or updated through one call.
 */
#include "NSSettingsResources.h"

#include "NSBaseApp.h"
#include "NSImgResMgr.h"
#include "NSProfile.h"
#include "NSStrResMgr.h"

namespace navsys {

void CSettingsResources::openProfile(const char* path) {
    // Init only runs on a closed profile, so opening the profile again does nothing.
    if (!CProfile::instance().isOpen())
        CProfile::instance().Init(path);
}

void CSettingsResources::openStrings(const char* path) { CStrResMgr::instance().init(path); }

void CSettingsResources::openImages(const char* path) { CImgResMgr::instance().open(path); }

void CSettingsResources::setTextVariant(const char* variant) { CStrResMgr::instance().setVariantSuffix(variant); }

void CSettingsResources::freeTexts() { CStrResMgr::instance().clearTexts(); }

void CSettingsResources::saveProfile() { CProfile::instance().save(); }

void installSettingsResources() {
    // A static instance lives until the process ends, so the pointer handed to CBaseApp never
    // dangles.
    static CSettingsResources resources;
    CBaseApp::setResources(&resources);
}

}  // namespace navsys
