#pragma once
// The settings and resources as the application object reaches them: the
// profile, the UI texts and the image resources behind the framework's
// CAppResources, registered with CBaseApp by installSettingsResources.

#include "NSAppServices.h"

namespace navsys {

class CSettingsResources : public CAppResources {
public:
    void openProfile(const char* path) override;
    void openStrings(const char* path) override;
    void openImages(const char* path) override;
    void setTextVariant(const char* variant) override;
    void freeTexts() override;
    void saveProfile() override;
};

// Registers the process-wide CSettingsResources with CBaseApp; the program
// entry calls it before CBaseApp::Create.
void installSettingsResources();

}  // namespace navsys
