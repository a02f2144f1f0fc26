#pragma once
// Colour schemes: the day scheme (id 1) and the night scheme (id 2) are rows
// of the table "ColorSettings"; one of them is active. Every colour but the
// route colours is handed out corrected for the display's brightness level
// (0-255, 150 leaves colours unchanged; below 150 they are dimmed, above it
// their contrast is raised, lowered in the night scheme), served from a
// cache per colour that is refreshed when the level changes.
//
// Columns of "ColorSettings": Field0 active flag, Field1 scheme id, then the
// colours of EColor in this order as red, green, blue, alpha (the pairs
// normal first, then pressed), with the two frame widths (pressed, normal)
// after the button fill colours; see NSColorSettings.cpp. A route colour
// with a negative alpha is unset.
//
// Threads: the drawers read colours on the main drawing thread, where the
// scheme and the level change too; the map's render thread corrects its
// picture's colours at the same time. One colour lock serialises schemes,
// levels and caches; listeners are called under it (the lock is re-entrant)
// and must not wait for the render thread.

#include "NSCriticalSection.h"
#include "NSGraphTypes.h"
#include "NSSingleton.h"
#include "NSStruct.h"

#include <cstdint>

namespace navsys {

enum class EColor {
    buttonFrame,
    buttonText,
    buttonFill,
    mapWidget,
    panelFrame,
    panelBackground,
    panelText,
    mapBackground,
    background,
    haze,
    routeBody,
    routeFrame,
    passedRouteBody,
    passedRouteFrame,
};
constexpr int colorCount = 14;

class CColorSchemeSettings : public CStruct {
public:
    static constexpr int daySchemeId = 1;
    static constexpr int nightSchemeId = 2;
    static constexpr uint8_t neutralLevel = 150;

    explicit CColorSchemeSettings(CProfile& profile = CProfile::instance());
    ~CColorSchemeSettings() override;

    const char* getName() const override { return "ColorSettings"; }

    bool isActive();
    void setActive(bool active);
    int getId();
    void setId(int id);
    // The brightness level; not stored.
    uint8_t getLevel() const;
    void setLevel(uint8_t level);

    // The colour corrected by this scheme's level and id, alpha included.
    SColor getCorrectedColor(float red, float green, float blue, float alpha);
    // Mode 0 leaves alpha alone; mode 1 scales it where the value cannot change.
    void applyCorrection(float& red, float& green, float& blue, float& alpha, int mode);
    static void rgbToHsv(float red, float green, float blue, float& hue, float& saturation, float& value);
    // Clamps saturation to 0..1, value to 0..0.99 and alpha to 0..1 first.
    static void hsvToRgb(float hue, float saturation, float value, float& alpha, float& red, float& green,
                         float& blue);

    // The cached colour (corrected unless a route colour); pressed selects
    // the second colour of a pair and is ignored for single colours.
    SColor getColor(EColor color, bool pressed = false);
    // Stores the colour and puts it, uncorrected, into the cache.
    void setColor(EColor color, bool pressed, const SColor& value);
    float getButtonFrameWidth(bool pressed);

    SColor getButtonFrameColor(bool pressed) { return getColor(EColor::buttonFrame, pressed); }
    SColor getButtonTextColor(bool pressed) { return getColor(EColor::buttonText, pressed); }
    SColor getButtonFillColor(bool pressed) { return getColor(EColor::buttonFill, pressed); }
    SColor getMapWidgetColor(bool pressed) { return getColor(EColor::mapWidget, pressed); }
    SColor getPanelFrameColor() { return getColor(EColor::panelFrame); }
    SColor getPanelBackgroundColor() { return getColor(EColor::panelBackground); }
    SColor getPanelTextColor(bool pressed) { return getColor(EColor::panelText, pressed); }
    SColor getMapBackgroundColor(bool pressed) { return getColor(EColor::mapBackground, pressed); }
    SColor getBackgroundColor() { return getColor(EColor::background); }
    SColor getHazeColor() { return getColor(EColor::haze); }
    SColor getRouteBodyColor() { return getColor(EColor::routeBody); }
    SColor getRouteFrameColor() { return getColor(EColor::routeFrame); }
    SColor getPassedRouteBodyColor() { return getColor(EColor::passedRouteBody); }
    SColor getPassedRouteFrameColor() { return getColor(EColor::passedRouteFrame); }

    void setButtonFrameColor(bool pressed, float r, float g, float b, float a);
    void setButtonTextColor(bool pressed, float r, float g, float b, float a);
    void setButtonFillColor(bool pressed, float r, float g, float b, float a);
    void setMapWidgetColor(bool pressed, float r, float g, float b, float a);
    void setPanelTextColor(bool pressed, float r, float g, float b, float a);
    void setMapBackgroundColor(bool pressed, float r, float g, float b, float a);
    void setPanelFrameColor(float r, float g, float b, float a);
    void setPanelBackgroundColor(float r, float g, float b, float a);
    void setBackgroundColor(float r, float g, float b, float a);
    void setHazeColor(float r, float g, float b, float a);
    void setRouteBodyColor(float r, float g, float b, float a);
    void setRouteFrameColor(float r, float g, float b, float a);
    void setPassedRouteBodyColor(float r, float g, float b, float a);
    void setPassedRouteFrameColor(float r, float g, float b, float a);

private:
    struct SColorFields {
        SColorFields(CStruct& owner, float r, float g, float b, float a);
        SColor get();
        void set(const SColor& color);
        CRealField red;
        CRealField green;
        CRealField blue;
        CRealField alpha;
    };
    struct SColorCache {
        SColor normal;
        SColor pressed;
        int level = -1;  // the level the colours were corrected for; -1: none yet
    };

    SColorFields* fieldsOf(EColor color, bool pressed);
    static bool isPair(EColor color);
    static bool isRouteColor(EColor color);

    CIntField m_active;
    CIntField m_id;
    SColorFields m_buttonFrame;
    SColorFields m_buttonFramePressed;
    SColorFields m_buttonText;
    SColorFields m_buttonTextPressed;
    SColorFields m_buttonFill;
    SColorFields m_buttonFillPressed;
    CRealField m_frameWidthPressed;
    CRealField m_frameWidth;
    SColorFields m_mapWidget;
    SColorFields m_mapWidgetPressed;
    SColorFields m_panelFrame;
    SColorFields m_panelBackground;
    SColorFields m_panelText;
    SColorFields m_panelTextPressed;
    SColorFields m_mapBackground;
    SColorFields m_mapBackgroundPressed;
    SColorFields m_background;
    SColorFields m_haze;
    SColorFields m_routeBody;
    SColorFields m_routeFrame;
    SColorFields m_passedRouteBody;
    SColorFields m_passedRouteFrame;

    uint8_t m_level;
    SColorCache m_caches[colorCount];
};

class CColorSettings : public TStructList<CColorSchemeSettings>, public TSimpleSingleton<CColorSettings> {
public:
    class INotifier {
    public:
        INotifier() : m_nextNotifier(nullptr) {}
        virtual ~INotifier() = default;
        INotifier(const INotifier&) = delete;
        INotifier& operator=(const INotifier&) = delete;
        INotifier(INotifier&&) = delete;
        INotifier& operator=(INotifier&&) = delete;

        virtual void onColorChanged() = 0;

    private:
        friend class CColorSettings;
        INotifier* m_nextNotifier;
    };

    // Reads the stored schemes and adds the day and night schemes that are
    // missing.
    explicit CColorSettings(CProfile& profile = CProfile::instance());
    ~CColorSettings() override;

    // The first active scheme; a new active one when none is.
    CColorSchemeSettings* getActiveScheme();
    // The first scheme of that id; a new inactive one at the active level
    // when there is none.
    CColorSchemeSettings* getScheme(int id);
    // Makes the scheme of that id active; the brightness level goes with it.
    void selectScheme(int id);
    void setBrightnessLevel(int level);
    // Corrects by the active scheme, alpha left alone; any thread.
    void correctColor(float& red, float& green, float& blue, float& alpha);

    // A null notifier is ignored; removing one that is not registered
    // changes nothing.
    void addNotifier(INotifier* notifier);
    void removeNotifier(INotifier* notifier);
    void notify();

private:
    void addDayScheme();
    void addNightScheme();
    CColorSchemeSettings* findScheme(int id);

    INotifier* m_notifiers;
};

// The colours of the active scheme, for the drawers.
SColor getButtonFrameColor(bool pressed);
SColor getButtonTextColor(bool pressed);
SColor getButtonFillColor(bool pressed);
float getButtonFrameWidth(bool pressed);
SColor getMapWidgetColor(bool pressed);
SColor getPanelFrameColor();
SColor getPanelBackgroundColor();
SColor getPanelTextColor(bool pressed);
SColor getMapBackgroundColor(bool pressed);
SColor getBackgroundColor();
SColor getHazeColor();
SColor getRouteBodyColor();
SColor getRouteFrameColor();
SColor getPassedRouteBodyColor();
SColor getPassedRouteFrameColor();
SColor correctColor(const SColor& color);
int getActiveSchemeId();
void registerColorNotifier(CColorSettings::INotifier* notifier);
void unregisterColorNotifier(CColorSettings::INotifier* notifier);

}  // namespace navsys
