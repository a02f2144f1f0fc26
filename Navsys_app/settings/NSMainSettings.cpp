/*
 * Holds the main settings record as nineteen persisted fields on a CStruct bound to a CProfile.
 * Three more values live only in memory: a cached map language id, the local-time flag for
 * day/night, and the head of an intrusive listener list. The fields take their columns Field0 to
 * Field18 from declaration order, so reordering members moves data between columns. Byte-valued
 * setters mask to 8 bits, and the day/night and display setters also notify every registered
 * IModeListener. The free functions at the end forward to the single instance returned by
 * CMainSettings::instance().
 */
#include "NSMainSettings.h"

#include <atomic>

namespace navsys {

// Columns of "MainSettings", in this order (kind, default):
//   Field0  volume            int 0-255   255
//   Field1  transparency      int 0-255   51
//   Field2  language index    int         0
//   Field3  sound off         int flag    0
//   Field4  day/night mode    int         2 (0 day, 1 night, 2 automatic)
//   Field5  background        int 0-255   0
//   Field6  display mode      int         0 (0 2D, 1 3D)
//   Field7  perspective       int 0-255   198
//   Field8  brightness        int 0-255   150 (neutral)
//   Field9  auto-scale bits   int         3 (1 in 3D, 2 in 2D)
//   Field10 internet kind     text        "" ("GPRS", "BT" or "System")
//   Field11 internet name     text        ""
//   Field12 icon set          text        "Velmorantis 5"
//   Field13 voice set         text        "Default"
//   Field14 device group      text        ""
//   Field15 device            text        ""
//   Field16 time-zone offset  int seconds 14400
//   Field17 GPS time sync     int flag    0
//   Field18 time-zone name    text        ""

namespace {

constexpr float pi = 3.14159265358979f;

// Atomic, so a store by setMapLanguageResolver and a load in getMapLanguageId on different threads
// do not race. It stays null until a resolver is registered.
std::atomic<CMainSettings::MapLanguageResolver> s_mapLanguageResolver{nullptr};

// Keeps the low 8 bits: 300 becomes 44 and -1 becomes 255, so byte settings stay within 0-255.
int lowByte(int value) { return value & 0xFF; }

}  // namespace

// Each stored field receives the record and its default value. The list follows member declaration
// order, which fixes the columns Field0 to Field18, so it must be kept in step with the header.
// The listener list starts empty.
CMainSettings::CMainSettings(CProfile& profile)
    : CStruct(profile),
      m_volume(*this, 255),
      m_transparency(*this, 51),
      m_language(*this, 0),
      m_soundOff(*this, 0),
      m_dayNightMode(*this, automaticMode),
      m_background(*this, 0),
      m_displayMode(*this, mode2D),
      m_perspective(*this, 198),
      m_brightness(*this, 150),
      m_autoScale(*this, autoScale3D | autoScale2D),
      m_inetKind(*this),
      m_inetName(*this),
      m_iconSet(*this, "Velmorantis 5"),
      m_voiceSet(*this, "Default"),
      m_deviceGroup(*this),
      m_device(*this),
      m_timeZoneOffset(*this, 14400),
      m_timeSync(*this, 0),
      m_timeZoneName(*this),
      m_mapLanguageId(0),
      m_useLocalTimeForDayNight(true),
      m_modeListeners(nullptr) {}

CMainSettings::~CMainSettings() = default;

// The cast to uint8_t keeps the low byte of whatever is stored. The masking setters keep stored
// values within 0-255, so nothing is lost for them.
uint8_t CMainSettings::getVolume() { return static_cast<uint8_t>(m_volume.get()); }
void CMainSettings::setVolume(int volume) { m_volume.set(lowByte(volume)); }
uint8_t CMainSettings::getTransparency() { return static_cast<uint8_t>(m_transparency.get()); }
void CMainSettings::setTransparency(int value) { m_transparency.set(lowByte(value)); }
int CMainSettings::getLanguage() { return m_language.get(); }
void CMainSettings::setLanguage(int index) { m_language.set(index); }
bool CMainSettings::isSoundOff() { return m_soundOff.get() != 0; }
void CMainSettings::setSoundOff(bool off) { m_soundOff.set(off ? 1 : 0); }
int CMainSettings::getDayNightMode() { return m_dayNightMode.get(); }
uint8_t CMainSettings::getBackground() { return static_cast<uint8_t>(m_background.get()); }
void CMainSettings::setBackground(int value) { m_background.set(lowByte(value)); }
int CMainSettings::getDisplayMode() { return m_displayMode.get(); }
uint8_t CMainSettings::getPerspective() { return static_cast<uint8_t>(m_perspective.get()); }
void CMainSettings::setPerspective(int value) { m_perspective.set(lowByte(value)); }
uint8_t CMainSettings::getBrightness() { return static_cast<uint8_t>(m_brightness.get()); }
void CMainSettings::setBrightness(int value) { m_brightness.set(lowByte(value)); }
// Bit autoScale3D (1) is tested for the 3D view and autoScale2D (2) for 2D. The default 3 enables
// both, and setAutoScale stores the bits unmasked.
bool CMainSettings::isAutoScale(bool is3D) { return (m_autoScale.get() & (is3D ? autoScale3D : autoScale2D)) != 0; }
void CMainSettings::setAutoScale(int bits) { m_autoScale.set(bits); }
CString CMainSettings::getInetKind() { return m_inetKind.get(); }
void CMainSettings::setInetKind(const CString& kind) { m_inetKind.set(kind); }
CString CMainSettings::getInetName() { return m_inetName.get(); }
void CMainSettings::setInetName(const CString& name) { m_inetName.set(name); }
CString CMainSettings::getIconSet() { return m_iconSet.get(); }
void CMainSettings::setIconSet(const CString& name) { m_iconSet.set(name); }
CString CMainSettings::getVoiceSet() { return m_voiceSet.get(); }
void CMainSettings::setVoiceSet(const CString& name) { m_voiceSet.set(name); }
CString CMainSettings::getDeviceGroup() { return m_deviceGroup.get(); }
void CMainSettings::setDeviceGroup(const CString& group) { m_deviceGroup.set(group); }
CString CMainSettings::getDevice() { return m_device.get(); }
void CMainSettings::setDevice(const CString& device) { m_device.set(device); }
int CMainSettings::getTimeZoneOffset() { return m_timeZoneOffset.get(); }
void CMainSettings::setTimeZoneOffset(int seconds) { m_timeZoneOffset.set(seconds); }
bool CMainSettings::isTimeSync() { return m_timeSync.get() != 0; }
void CMainSettings::setTimeSync(bool on) { m_timeSync.set(on ? 1 : 0); }
CString CMainSettings::getTimeZoneName() { return m_timeZoneName.get(); }
void CMainSettings::setTimeZoneName(const CString& name) { m_timeZoneName.set(name); }
// True only when the time-zone name is non-empty; the offset alone does not count.
bool CMainSettings::hasTimeZone() { return !m_timeZoneName.get().isEmpty(); }

// Stores first and then notifies, so a listener reading getDayNightMode sees the new mode.
// Listeners are called for every assignment, even one that repeats the current value, newest
// registration first.
void CMainSettings::setDayNightMode(int mode) {
    m_dayNightMode.set(mode);
    for (IModeListener* listener = m_modeListeners; listener; listener = listener->m_nextModeListener)
        listener->dayNightModeChanged(mode);
}

// Same store-then-notify order as setDayNightMode, but listeners receive viewModeChanged.
void CMainSettings::setDisplayMode(int mode) {
    m_displayMode.set(mode);
    for (IModeListener* listener = m_modeListeners; listener; listener = listener->m_nextModeListener)
        listener->viewModeChanged(mode);
}

// One tenth of a right angle, about 0.157 radians.
float CMainSettings::minPerspectiveAngle() { return pi * 0.5f * 0.1f; }

// Eight tenths of a right angle, about 1.257 radians.
float CMainSettings::maxPerspectiveAngle() { return pi * 0.5f * 0.8f; }

// Maps the slider byte linearly onto the angle range, so 0 gives the minimum and 255 the maximum.
// The default 198 gives 198 * 1.0996 / 255 + 0.1571, about 1.011 radians.
float CMainSettings::getPerspectiveAngle() {
    const float range = maxPerspectiveAngle() - minPerspectiveAngle();
    return static_cast<float>(getPerspective()) * range / 255.0f + minPerspectiveAngle();
}

// Only a nonzero id is cached. While the resolver is absent or returns 0, each call asks again;
// once an id is cached, nothing here refreshes it.
int64_t CMainSettings::getMapLanguageId() {
    if (m_mapLanguageId == 0) {
        // Loads the pointer once, so the null test and the call use the same resolver.
        const MapLanguageResolver resolver = s_mapLanguageResolver.load();
        m_mapLanguageId = resolver ? resolver() : 0;
    }
    return m_mapLanguageId;
}

void CMainSettings::setMapLanguageResolver(MapLanguageResolver resolver) { s_mapLanguageResolver.store(resolver); }

// Pushes onto the head of the intrusive list through the listener's own link, so no allocation is
// needed and the newest listener is notified first. The caller keeps ownership and must remove the
// listener before destroying it.
void CMainSettings::addModeListener(IModeListener* listener) {
    if (!listener)
        return;
    listener->m_nextModeListener = m_modeListeners;
    m_modeListeners = listener;
}

void CMainSettings::removeModeListener(IModeListener* listener) {
    // Walking pointers to links lets the head and inner nodes be unlinked by the same assignment.
    for (IModeListener** link = &m_modeListeners; *link; link = &(*link)->m_nextModeListener) {
        if (*link == listener) {
            *link = listener->m_nextModeListener;
            // Clears the removed node's link so it no longer points into the list.
            listener->m_nextModeListener = nullptr;
            return;
        }
    }
}

// ---- free accessors on the one instance ------------------------------------------

namespace {
// Every free accessor goes through this, so they all act on the instance from
// CMainSettings::instance().
CMainSettings& settings() { return CMainSettings::instance(); }
}  // namespace

// Thin forwarders. Each one keeps the member's masking and listener notification because it calls
// the member.
uint8_t getVolume() { return settings().getVolume(); }
void setVolume(int volume) { settings().setVolume(volume); }
uint8_t getTransparency() { return settings().getTransparency(); }
void setTransparency(int value) { settings().setTransparency(value); }
int getLanguage() { return settings().getLanguage(); }
void setLanguage(int index) { settings().setLanguage(index); }
bool isSoundOff() { return settings().isSoundOff(); }
void setSoundOff(bool off) { settings().setSoundOff(off); }
int getDayNightMode() { return settings().getDayNightMode(); }
void setDayNightMode(int mode) { settings().setDayNightMode(mode); }
uint8_t getBackground() { return settings().getBackground(); }
void setBackground(int value) { settings().setBackground(value); }
int getDisplayMode() { return settings().getDisplayMode(); }
void setDisplayMode(int mode) { settings().setDisplayMode(mode); }
uint8_t getPerspective() { return settings().getPerspective(); }
void setPerspective(int value) { settings().setPerspective(value); }
float getPerspectiveAngle() { return settings().getPerspectiveAngle(); }
uint8_t getBrightness() { return settings().getBrightness(); }
void setBrightness(int value) { settings().setBrightness(value); }
bool isAutoScale(bool is3D) { return settings().isAutoScale(is3D); }
void setAutoScale(int bits) { settings().setAutoScale(bits); }
CString getInetKind() { return settings().getInetKind(); }
void setInetKind(const CString& kind) { settings().setInetKind(kind); }
CString getInetName() { return settings().getInetName(); }
void setInetName(const CString& name) { settings().setInetName(name); }
CString getIconSet() { return settings().getIconSet(); }
void setIconSet(const CString& name) { settings().setIconSet(name); }
CString getVoiceSet() { return settings().getVoiceSet(); }
void setVoiceSet(const CString& name) { settings().setVoiceSet(name); }
CString getDeviceGroup() { return settings().getDeviceGroup(); }
void setDeviceGroup(const CString& group) { settings().setDeviceGroup(group); }
CString getDevice() { return settings().getDevice(); }
void setDevice(const CString& device) { settings().setDevice(device); }
int getTimeZoneOffset() { return settings().getTimeZoneOffset(); }
void setTimeZoneOffset(int seconds) { settings().setTimeZoneOffset(seconds); }
bool isTimeSync() { return settings().isTimeSync(); }
void setTimeSync(bool on) { settings().setTimeSync(on); }
CString getTimeZoneName() { return settings().getTimeZoneName(); }
void setTimeZoneName(const CString& name) { settings().setTimeZoneName(name); }
bool hasTimeZone() { return settings().hasTimeZone(); }
int64_t getMapLanguageId() { return settings().getMapLanguageId(); }
bool getUseLocalTimeForDayNight() { return settings().getUseLocalTimeForDayNight(); }
void setUseLocalTimeForDayNight(bool on) { settings().setUseLocalTimeForDayNight(on); }

}  // namespace navsys
