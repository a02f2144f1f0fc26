#pragma once
// CMainSettings: the main settings record (table "MainSettings"), one
// process-wide instance. Its nineteen stored fields are the columns Field0
// to Field18 in declaration order; see the table in NSMainSettings.cpp.
// Where a value is a byte (0-255) the setter keeps the low 8 bits.
//
// Mode listeners hear of every day/night and 2D/3D assignment, the most
// recently added first, on the assigning thread. The list is changed and
// walked on the main drawing thread; the record does not own listeners.
// The map language id comes from the main map through a resolver that the
// map registers, since settings sit below the map.

#include "NSSingleton.h"
#include "NSStruct.h"

#include <cstdint>

namespace navsys {

class IModeListener {
public:
    IModeListener() : m_nextModeListener(nullptr) {}
    virtual ~IModeListener() = default;
    IModeListener(const IModeListener&) = delete;
    IModeListener& operator=(const IModeListener&) = delete;
    IModeListener(IModeListener&&) = delete;
    IModeListener& operator=(IModeListener&&) = delete;

    virtual void dayNightModeChanged(int mode) = 0;
    virtual void viewModeChanged(int mode) = 0;

private:
    friend class CMainSettings;
    IModeListener* m_nextModeListener;
};

class CMainSettings : public CStruct, public TSimpleSingleton<CMainSettings> {
public:
    static constexpr int dayMode = 0;
    static constexpr int nightMode = 1;
    static constexpr int automaticMode = 2;
    static constexpr int mode2D = 0;
    static constexpr int mode3D = 1;
    static constexpr int autoScale3D = 1;
    static constexpr int autoScale2D = 2;

    // The id of the map language in the open map; 0 when none is open.
    using MapLanguageResolver = int64_t (*)();

    explicit CMainSettings(CProfile& profile = CProfile::instance());
    ~CMainSettings() override;

    const char* getName() const override { return "MainSettings"; }

    uint8_t getVolume();
    void setVolume(int volume);
    uint8_t getTransparency();
    void setTransparency(int value);
    int getLanguage();
    void setLanguage(int index);
    bool isSoundOff();
    void setSoundOff(bool off);
    int getDayNightMode();
    void setDayNightMode(int mode);
    uint8_t getBackground();
    void setBackground(int value);
    int getDisplayMode();
    void setDisplayMode(int mode);
    uint8_t getPerspective();
    void setPerspective(int value);
    // The tilt of the 3D view in radians, from 0.05 pi (slider 0) to 0.4 pi.
    float getPerspectiveAngle();
    uint8_t getBrightness();
    void setBrightness(int value);
    bool isAutoScale(bool is3D);
    void setAutoScale(int bits);
    CString getInetKind();
    void setInetKind(const CString& kind);
    CString getInetName();
    void setInetName(const CString& name);
    CString getIconSet();
    void setIconSet(const CString& name);
    CString getVoiceSet();
    void setVoiceSet(const CString& name);
    CString getDeviceGroup();
    void setDeviceGroup(const CString& group);
    CString getDevice();
    void setDevice(const CString& device);
    int getTimeZoneOffset();
    void setTimeZoneOffset(int seconds);
    bool isTimeSync();
    void setTimeSync(bool on);
    CString getTimeZoneName();
    void setTimeZoneName(const CString& name);
    bool hasTimeZone();

    int64_t getMapLanguageId();
    static void setMapLanguageResolver(MapLanguageResolver resolver);
    bool getUseLocalTimeForDayNight() const { return m_useLocalTimeForDayNight; }
    void setUseLocalTimeForDayNight(bool on) { m_useLocalTimeForDayNight = on; }

    // A null listener is ignored.
    void addModeListener(IModeListener* listener);
    // Unlinks the listener; one that is not registered changes nothing.
    void removeModeListener(IModeListener* listener);

    // The slider range of the perspective angle, in radians.
    static float minPerspectiveAngle();
    static float maxPerspectiveAngle();

private:
    CIntField m_volume;
    CIntField m_transparency;
    CIntField m_language;
    CIntField m_soundOff;
    CIntField m_dayNightMode;
    CIntField m_background;
    CIntField m_displayMode;
    CIntField m_perspective;
    CIntField m_brightness;
    CIntField m_autoScale;
    CTextField m_inetKind;
    CTextField m_inetName;
    CTextField m_iconSet;
    CTextField m_voiceSet;
    CTextField m_deviceGroup;
    CTextField m_device;
    CIntField m_timeZoneOffset;
    CIntField m_timeSync;
    CTextField m_timeZoneName;

    int64_t m_mapLanguageId;
    bool m_useLocalTimeForDayNight;
    IModeListener* m_modeListeners;
};

// The same accessors on the one instance, for the screens, the map and the
// start-up code.
uint8_t getVolume();
void setVolume(int volume);
uint8_t getTransparency();
void setTransparency(int value);
int getLanguage();
void setLanguage(int index);
bool isSoundOff();
void setSoundOff(bool off);
int getDayNightMode();
void setDayNightMode(int mode);
uint8_t getBackground();
void setBackground(int value);
int getDisplayMode();
void setDisplayMode(int mode);
uint8_t getPerspective();
void setPerspective(int value);
float getPerspectiveAngle();
uint8_t getBrightness();
void setBrightness(int value);
bool isAutoScale(bool is3D);
void setAutoScale(int bits);
CString getInetKind();
void setInetKind(const CString& kind);
CString getInetName();
void setInetName(const CString& name);
CString getIconSet();
void setIconSet(const CString& name);
CString getVoiceSet();
void setVoiceSet(const CString& name);
CString getDeviceGroup();
void setDeviceGroup(const CString& group);
CString getDevice();
void setDevice(const CString& device);
int getTimeZoneOffset();
void setTimeZoneOffset(int seconds);
bool isTimeSync();
void setTimeSync(bool on);
CString getTimeZoneName();
void setTimeZoneName(const CString& name);
bool hasTimeZone();
int64_t getMapLanguageId();
bool getUseLocalTimeForDayNight();
void setUseLocalTimeForDayNight(bool on);

}  // namespace navsys
