#pragma once
// The services of higher layers that the application object calls: the main
// window with its drawing thread, and the settings and resources. Each layer
// registers its implementation with CBaseApp at start-up (setWindow,
// setResources); until then the calls that need it do nothing.

#include "NSGraphTypes.h"

#include <cstdint>

namespace navsys {

class CAppWindow {
public:
    CAppWindow() = default;
    virtual ~CAppWindow() = default;
    CAppWindow(const CAppWindow&) = delete;
    CAppWindow& operator=(const CAppWindow&) = delete;
    CAppWindow(CAppWindow&&) = delete;
    CAppWindow& operator=(CAppWindow&&) = delete;

    // Add to the dirty region of the main drawing thread (any thread); both
    // ignore every request while the main window is hidden.
    virtual void invalidateAll() = 0;
    virtual void invalidate(const TRect& rect) = 0;
    // Close the main window, which ends the process.
    virtual void closeMainWindow(std::uint32_t window) = 0;
    virtual void showMainWindow(std::uint32_t window, bool show) = 0;
    // Sets the resolution from the screen diagonal (inches) and answers the
    // application rectangle in drawing units; false while no drawing context
    // exists.
    virtual bool setScreenDiagonal(float inches, TRect& applicationRect) = 0;
    // A BMP of the screen named after the position; true when written.
    virtual bool makeScreenshot(double latitude, double longitude) = 0;
    // The application screen in pixels.
    virtual TPoint<float> getScreenSize() const = 0;
};

class CAppResources {
public:
    CAppResources() = default;
    virtual ~CAppResources() = default;
    CAppResources(const CAppResources&) = delete;
    CAppResources& operator=(const CAppResources&) = delete;
    CAppResources(CAppResources&&) = delete;
    CAppResources& operator=(CAppResources&&) = delete;

    // Paths are relative to the application directory.
    virtual void openProfile(const char* path) = 0;   // unless already open
    virtual void openStrings(const char* path) = 0;
    virtual void openImages(const char* path) = 0;
    // Every text lookup tries the key with "#" and the variant first.
    virtual void setTextVariant(const char* variant) = 0;
    virtual void freeTexts() = 0;
    virtual void saveProfile() = 0;
};

}  // namespace navsys
