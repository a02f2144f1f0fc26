/*
 * Colour schemes stored in the profile, plus a brightness correction applied to their colours.
 * CColorSchemeSettings holds one scheme's colours as profile fields. It keeps a cache of corrected
 * values for each colour, keyed by the brightness level, and brightens or dims a colour by
 * converting it to HSV and back. CColorSettings is the list of schemes: it makes sure a day scheme
 * and a night scheme exist, finds or adds the active one, carries the level across scheme switches
 * and tells registered notifiers of changes. The free functions at the end read the active scheme
 * of the CColorSettings instance. Every lock taken here is the one process-wide colour lock, and
 * calls nest inside it.
 */
#include "NSColorSettings.h"

#include <cmath>

namespace navsys {

// Columns of "ColorSettings" (defaults of a new scheme):
//   Field0        active flag                       0
//   Field1        scheme id (1 day, 2 night)        1
//   Field2-5      button frame, normal              1, 1, 1, 0.5
//   Field6-9      button frame, pressed             1, 1, 0.6, 1
//   Field10-13    button text, normal               1, 1, 1, 0.7
//   Field14-17    button text, pressed              1, 1, 0.6, 1
//   Field18-21    button fill, normal               0, 0, 0, 0.5
//   Field22-25    button fill, pressed              0, 0, 0, 1
//   Field26       frame width, pressed (mm)         0.5
//   Field27       frame width, normal (mm)          0.15
//   Field28-31    map widget, normal                1, 1, 1, 1
//   Field32-35    map widget, pressed               1, 1, 0.6, 1
//   Field36-39    panel frame                       0, 0, 0, 1
//   Field40-43    panel background                  1, 1, 1, 0.25
//   Field44-47    panel text, normal                0, 0, 0, 1
//   Field48-51    panel text, pressed               1, 1, 0.6, 1
//   Field52-55    map background                    0.906, 0.839, 0.663, 1
//   Field56-59    map background, second variant   0.906, 0.839, 0.663, 1
//   Field60-63    screen background                 0, 0, 0, 0.6
//   Field64-67    haze                              0.14, 0.19, 0.25, 1
//   Field68-71    route body                        1, 0.55, 0.25, -1
//   Field72-75    route frame                       0.52, 0.16, 0, -1
//   Field76-79    passed route body                 0.68, 0.34, 0, -1
//   Field80-83    passed route frame                0.4, 0.2, 0, -1

namespace {

// Maps a value in 0..1 onto one full sine period in applyCorrection.
constexpr float twoPi = 6.2831855f;

// Schemes, levels and caches of every scheme; re-entrant.
CCriticalSection& colorLock() {
    // A function-local static, so it is constructed on first use, before any constructor here
    // locks it, and C++11 makes that construction thread-safe.
    static CCriticalSection lock;
    return lock;
}

// A NaN passes through unchanged, because both comparisons are false.
float clamp(float value, float low, float high) { return value < low ? low : value > high ? high : value; }

}  // namespace

// ---- CColorSchemeSettings ----------------------------------------------------------

CColorSchemeSettings::SColorFields::SColorFields(CStruct& owner, float r, float g, float b, float a)
    : red(owner, r), green(owner, g), blue(owner, b), alpha(owner, a) {}

SColor CColorSchemeSettings::SColorFields::get() { return SColor{red.get(), green.get(), blue.get(), alpha.get()}; }

// Writes the four profile fields one at a time; the cached copy is updated separately by setColor.
void CColorSchemeSettings::SColorFields::set(const SColor& color) {
    red.set(color.red);
    green.set(color.green);
    blue.set(color.blue);
    alpha.set(color.alpha);
}

// The initialisers follow the column table above, in the same order. m_level starts neutral, so no
// correction applies until a level is set.
CColorSchemeSettings::CColorSchemeSettings(CProfile& profile)
    : CStruct(profile),
      m_active(*this, 0),
      m_id(*this, daySchemeId),
      m_buttonFrame(*this, 1, 1, 1, 0.5f),
      m_buttonFramePressed(*this, 1, 1, 0.6f, 1),
      m_buttonText(*this, 1, 1, 1, 0.7f),
      m_buttonTextPressed(*this, 1, 1, 0.6f, 1),
      m_buttonFill(*this, 0, 0, 0, 0.5f),
      m_buttonFillPressed(*this, 0, 0, 0, 1),
      m_frameWidthPressed(*this, 0.5),
      m_frameWidth(*this, 0.15),
      m_mapWidget(*this, 1, 1, 1, 1),
      m_mapWidgetPressed(*this, 1, 1, 0.6f, 1),
      m_panelFrame(*this, 0, 0, 0, 1),
      m_panelBackground(*this, 1, 1, 1, 0.25f),
      m_panelText(*this, 0, 0, 0, 1),
      m_panelTextPressed(*this, 1, 1, 0.6f, 1),
      m_mapBackground(*this, 0.906f, 0.839f, 0.663f, 1),
      m_mapBackgroundPressed(*this, 0.906f, 0.839f, 0.663f, 1),
      m_background(*this, 0, 0, 0, 0.6f),
      m_haze(*this, 0.14f, 0.19f, 0.25f, 1),
      m_routeBody(*this, 1, 0.55f, 0.25f, -1),
      m_routeFrame(*this, 0.52f, 0.16f, 0, -1),
      m_passedRouteBody(*this, 0.68f, 0.34f, 0, -1),
      m_passedRouteFrame(*this, 0.4f, 0.2f, 0, -1),
      m_level(neutralLevel) {}

CColorSchemeSettings::~CColorSchemeSettings() = default;

// Stored as 0 or 1 in the first column.
bool CColorSchemeSettings::isActive() { return m_active.get() != 0; }
void CColorSchemeSettings::setActive(bool active) { m_active.set(active ? 1 : 0); }
int CColorSchemeSettings::getId() { return m_id.get(); }
void CColorSchemeSettings::setId(int id) { m_id.set(id); }

// The level is not among the profile columns above; it lives only in memory, under the colour
// lock.
uint8_t CColorSchemeSettings::getLevel() const {
    CCriticalSectionLock lock(colorLock());
    return m_level;
}

void CColorSchemeSettings::setLevel(uint8_t level) {
    CCriticalSectionLock lock(colorLock());
    m_level = level;
}

// Mode 1 also scales alpha for a colour whose value cannot move further; correctColor uses mode 0,
// which does not.
SColor CColorSchemeSettings::getCorrectedColor(float red, float green, float blue, float alpha) {
    applyCorrection(red, green, blue, alpha, 1);
    return SColor{red, green, blue, alpha};
}

void CColorSchemeSettings::applyCorrection(float& red, float& green, float& blue, float& alpha, int mode) {
    CCriticalSectionLock lock(colorLock());
    const uint8_t level = m_level;
    // At the neutral level a colour comes back untouched, so it skips the HSV round trip and the
    // 0.99 cap on value in hsvToRgb.
    if (level == neutralLevel)
        return;
    float hue, saturation, value;
    rgbToHsv(red, green, blue, hue, saturation, value);
    // Dimming applies below neutral, and also above neutral for a dark colour whose value times
    // alpha is under 0.55.
    const bool dim = level < neutralLevel || value * alpha < 0.55f;
    // k is the signed distance from neutral; for example, neutralLevel + 20 gives 20.
    float k = static_cast<float>(level - neutralLevel);
    // Value changes only when it can still move: a dim colour must be above 0, and a bright one
    // below 1.
    if ((dim && value > 0) || (!dim && value < 1)) {
        // Above neutral the change follows a sine of value: it is zero at values 0, 0.5 and 1 and
        // largest at 0.25 and 0.75. For example, with k 20 and value 0.25, amount is 3 and value
        // becomes 0.25 − 3/105 ≈ 0.221. A night scheme negates k, which gives ≈ 0.279.
        if (level >= neutralLevel) {
            if (getId() == nightSchemeId)
                k = -k;
            const float amount = k * 0.15f;
            const float angle = value * twoPi;
            value = static_cast<float>(value - amount * std::sin(static_cast<double>(angle)) / 105.0);
        } else {
            // Below neutral k is negative, so value shrinks; for example, k −51 gives a factor of
            // 0.8.
            value = value * (1 + k / 255);
        }
        // Saturation is scaled by the same factor in both directions, so on a night scheme above
        // neutral the negated k lowers it.
        saturation = saturation * (1 + k / 255);
    } else if (mode == 1) {
        // A colour whose value is already at its limit gets its alpha scaled instead, and only in
        // mode 1.
        alpha = alpha * (1 + k / 255);
    }
    // Clamped here and again in hsvToRgb, which also caps value at 0.99.
    alpha = clamp(alpha, 0, 1);
    saturation = clamp(saturation, 0, 1);
    value = clamp(value, 0, 1);
    hsvToRgb(hue, saturation, value, alpha, red, green, blue);
}

void CColorSchemeSettings::rgbToHsv(float red, float green, float blue, float& hue, float& saturation,
                                    float& value) {
    const float minimum = std::fmin(red, std::fmin(green, blue));
    // When red is the largest, hue is negative if green is below blue, and adding 360 brings it
    // into range. For example, (1, 0, 0.5) gives 60·(−0.5)/1 = −30, then 330. For a grey the
    // division is skipped and hue stays 0.
    if (red >= green && red >= blue) {
        hue = 60 * (green - blue);
        if (red - minimum > 0)
            hue /= red - minimum;
        if (green < blue)
            hue += 360;
        value = red;
    } else if (green >= blue) {
        hue = 60 * (blue - red) / (green - minimum) + 120;
        value = green;
    } else {
        hue = 60 * (red - green) / (blue - minimum) + 240;
        value = blue;
    }
    // Near-black colours get saturation 0, which avoids dividing by a zero value.
    saturation = value < 0.00001f ? 0 : 1 - minimum / value;
}

void CColorSchemeSettings::hsvToRgb(float hue, float saturation, float value, float& alpha, float& red,
                                    float& green, float& blue) {
    saturation = clamp(saturation, 0, 1);
    // The cap means a corrected white comes out slightly below 1.
    value = clamp(value, 0, 0.99f);
    alpha = clamp(alpha, 0, 1);
    // Hue 360 gives sector 6, which falls to the default case like sector 0 and gives the same
    // colour.
    const int sector = static_cast<int>(hue / 60);
    const float f = hue / 60 - sector;
    const float p = value * (1 - saturation);
    const float q = value * (1 - f * saturation);
    const float t = value * (1 - (1 - f) * saturation);
    // For example, hue 330 with s 1 and v 0.99 gives sector 5 and f 0.5, so red 0.99, green 0 and
    // blue 0.495.
    switch (sector) {
    case 1:
        red = q, green = value, blue = p;
        break;
    case 2:
        red = p, green = value, blue = t;
        break;
    case 3:
        red = p, green = q, blue = value;
        break;
    case 4:
        red = t, green = p, blue = value;
        break;
    case 5:
        red = value, green = p, blue = q;
        break;
    default:
        red = value, green = t, blue = p;
        break;
    }
}

// Only these six colours have a pressed field. For all others fieldsOf returns the single field
// whatever pressed says, and getColor fills only the normal cache slot.
bool CColorSchemeSettings::isPair(EColor color) {
    switch (color) {
    case EColor::buttonFrame:
    case EColor::buttonText:
    case EColor::buttonFill:
    case EColor::mapWidget:
    case EColor::panelText:
    case EColor::mapBackground:
        return true;
    default:
        return false;
    }
}

// getColor skips the brightness correction for these four colours and returns their stored values.
bool CColorSchemeSettings::isRouteColor(EColor color) {
    return color == EColor::routeBody || color == EColor::routeFrame || color == EColor::passedRouteBody ||
           color == EColor::passedRouteFrame;
}

CColorSchemeSettings::SColorFields* CColorSchemeSettings::fieldsOf(EColor color, bool pressed) {
    switch (color) {
    case EColor::buttonFrame:
        return pressed ? &m_buttonFramePressed : &m_buttonFrame;
    case EColor::buttonText:
        return pressed ? &m_buttonTextPressed : &m_buttonText;
    case EColor::buttonFill:
        return pressed ? &m_buttonFillPressed : &m_buttonFill;
    case EColor::mapWidget:
        return pressed ? &m_mapWidgetPressed : &m_mapWidget;
    case EColor::panelText:
        return pressed ? &m_panelTextPressed : &m_panelText;
    case EColor::mapBackground:
        return pressed ? &m_mapBackgroundPressed : &m_mapBackground;
    case EColor::panelFrame:
        return &m_panelFrame;
    case EColor::panelBackground:
        return &m_panelBackground;
    case EColor::background:
        return &m_background;
    case EColor::haze:
        return &m_haze;
    case EColor::routeBody:
        return &m_routeBody;
    case EColor::routeFrame:
        return &m_routeFrame;
    case EColor::passedRouteBody:
        return &m_passedRouteBody;
    case EColor::passedRouteFrame:
        return &m_passedRouteFrame;
    }
    // Reached only for a value outside the enum's cases; the background field answers then.
    return &m_background;
}

SColor CColorSchemeSettings::getColor(EColor color, bool pressed) {
    CCriticalSectionLock lock(colorLock());
    SColorCache& cache = m_caches[static_cast<int>(color)];
    // The cache is rebuilt when the scheme's level differs from the level it was built for; both
    // halves of a pair are rebuilt together.
    if (cache.level != m_level) {
        for (bool second : {false, true}) {
            // A colour without a pair fills only the normal slot.
            if (second && !isPair(color))
                break;
            const SColor stored = fieldsOf(color, second)->get();
            const SColor shown = isRouteColor(color)
                                     ? stored
                                     : getCorrectedColor(stored.red, stored.green, stored.blue, stored.alpha);
            (second ? cache.pressed : cache.normal) = shown;
        }
        cache.level = m_level;
    }
    // pressed is ignored for colours without a pair.
    return pressed && isPair(color) ? cache.pressed : cache.normal;
}

void CColorSchemeSettings::setColor(EColor color, bool pressed, const SColor& value) {
    CCriticalSectionLock lock(colorLock());
    // For a colour without a pair, pressed is dropped, so the normal field and slot are written,
    // the same ones fieldsOf and getColor use.
    const bool second = pressed && isPair(color);
    fieldsOf(color, second)->set(value);
    SColorCache& cache = m_caches[static_cast<int>(color)];
    (second ? cache.pressed : cache.normal) = value;
}

float CColorSchemeSettings::getButtonFrameWidth(bool pressed) {
    return pressed ? m_frameWidthPressed.get() : m_frameWidth.get();
}

void CColorSchemeSettings::setButtonFrameColor(bool pressed, float r, float g, float b, float a) {
    setColor(EColor::buttonFrame, pressed, SColor{r, g, b, a});
}
void CColorSchemeSettings::setButtonTextColor(bool pressed, float r, float g, float b, float a) {
    setColor(EColor::buttonText, pressed, SColor{r, g, b, a});
}
void CColorSchemeSettings::setButtonFillColor(bool pressed, float r, float g, float b, float a) {
    setColor(EColor::buttonFill, pressed, SColor{r, g, b, a});
}
void CColorSchemeSettings::setMapWidgetColor(bool pressed, float r, float g, float b, float a) {
    setColor(EColor::mapWidget, pressed, SColor{r, g, b, a});
}
void CColorSchemeSettings::setPanelTextColor(bool pressed, float r, float g, float b, float a) {
    setColor(EColor::panelText, pressed, SColor{r, g, b, a});
}
void CColorSchemeSettings::setMapBackgroundColor(bool pressed, float r, float g, float b, float a) {
    setColor(EColor::mapBackground, pressed, SColor{r, g, b, a});
}
void CColorSchemeSettings::setPanelFrameColor(float r, float g, float b, float a) {
    setColor(EColor::panelFrame, false, SColor{r, g, b, a});
}
void CColorSchemeSettings::setPanelBackgroundColor(float r, float g, float b, float a) {
    setColor(EColor::panelBackground, false, SColor{r, g, b, a});
}
void CColorSchemeSettings::setBackgroundColor(float r, float g, float b, float a) {
    setColor(EColor::background, false, SColor{r, g, b, a});
}
void CColorSchemeSettings::setHazeColor(float r, float g, float b, float a) {
    setColor(EColor::haze, false, SColor{r, g, b, a});
}
void CColorSchemeSettings::setRouteBodyColor(float r, float g, float b, float a) {
    setColor(EColor::routeBody, false, SColor{r, g, b, a});
}
void CColorSchemeSettings::setRouteFrameColor(float r, float g, float b, float a) {
    setColor(EColor::routeFrame, false, SColor{r, g, b, a});
}
void CColorSchemeSettings::setPassedRouteBodyColor(float r, float g, float b, float a) {
    setColor(EColor::passedRouteBody, false, SColor{r, g, b, a});
}
void CColorSchemeSettings::setPassedRouteFrameColor(float r, float g, float b, float a) {
    setColor(EColor::passedRouteFrame, false, SColor{r, g, b, a});
}

// ---- CColorSettings --------------------------------------------------------------

CColorSettings::CColorSettings(CProfile& profile)
    : TStructList<CColorSchemeSettings>(profile), m_notifiers(nullptr) {
    // Loading and adding the defaults run under the colour lock, so no reader sees a half-built
    // list.
    CCriticalSectionLock lock(colorLock());
    load();
    // Missing day or night schemes are added after loading; schemes that exist keep their stored
    // values.
    if (!findScheme(CColorSchemeSettings::daySchemeId))
        addDayScheme();
    if (!findScheme(CColorSchemeSettings::nightSchemeId))
        addNightScheme();
}

CColorSettings::~CColorSettings() = default;

// Overrides the constructor defaults for the day scheme; only the day scheme is made active here.
void CColorSettings::addDayScheme() {
    CColorSchemeSettings* day = addStruct();
    day->setActive(true);
    day->setId(CColorSchemeSettings::daySchemeId);
    day->setButtonFrameColor(true, 0.6f, 0, 0, 1);
    day->setButtonFrameColor(false, 0, 0, 0, 1);
    day->setButtonTextColor(true, 0.6f, 0, 0, 1);
    day->setButtonTextColor(false, 0, 0, 0, 1);
    day->setButtonFillColor(true, 1, 1, 1, 1);
    day->setButtonFillColor(false, 1, 1, 1, 0.8f);
    day->setBackgroundColor(1, 1, 1, 0.5f);
    day->setHazeColor(0.7f, 0.75f, 1, 1);
    day->setRouteBodyColor(1, 0.62f, 0.25f, -1);
    day->setRouteFrameColor(0.4f, 0.2f, 0, -1);
    day->setPassedRouteBodyColor(1, 0.76f, 0.52f, -1);
    day->setPassedRouteFrameColor(0.59f, 0.29f, 0, -1);
}

// The night scheme is added inactive, and every colour not set here keeps its constructor default.
void CColorSettings::addNightScheme() {
    CColorSchemeSettings* night = addStruct();
    night->setId(CColorSchemeSettings::nightSchemeId);
    night->setMapBackgroundColor(false, 0.031f, 0.031f, 0.031f, 1);
    night->setMapBackgroundColor(true, 0.031f, 0.031f, 0.031f, 1);
    night->setMapWidgetColor(false, 0, 0, 0, 1);
    night->setPanelFrameColor(1, 1, 1, 1);
    night->setPanelBackgroundColor(0, 0, 0, 0.25f);
    night->setPanelTextColor(false, 0, 1, 1, 1);
}

CColorSchemeSettings* CColorSettings::findScheme(int id) {
    // Takes no lock of its own; each caller in this file already holds the colour lock.
    for (CColorSchemeSettings* scheme = first(); scheme; scheme = static_cast<CColorSchemeSettings*>(scheme->getNext()))
        if (scheme->getId() == id)
            return scheme;
    return nullptr;
}

CColorSchemeSettings* CColorSettings::getActiveScheme() {
    CCriticalSectionLock lock(colorLock());
    for (CColorSchemeSettings* scheme = first(); scheme; scheme = static_cast<CColorSchemeSettings*>(scheme->getNext()))
        if (scheme->isActive())
            return scheme;
    // With no active scheme, a new one is added and made active; its id is the constructor
    // default, the day id.
    CColorSchemeSettings* scheme = addStruct();
    scheme->setActive(true);
    return scheme;
}

CColorSchemeSettings* CColorSettings::getScheme(int id) {
    CCriticalSectionLock lock(colorLock());
    if (CColorSchemeSettings* scheme = findScheme(id))
        return scheme;
    // A scheme made on demand takes the active scheme's level, so its colours match the current
    // brightness.
    const uint8_t level = getActiveScheme()->getLevel();
    CColorSchemeSettings* scheme = addStruct();
    scheme->setId(id);
    scheme->setLevel(level);
    return scheme;
}

// The listeners hear of the switch before the new scheme takes the level.
void CColorSettings::selectScheme(int id) {
    CCriticalSectionLock lock(colorLock());
    CColorSchemeSettings* active = getActiveScheme();
    if (active->getId() == id)
        return;
    const uint8_t level = active->getLevel();
    CColorSchemeSettings* found = findScheme(id);
    // A scheme of this id that is already active is left as it is.
    if (found && found->isActive())
        return;
    if (!found) {
        found = addStruct();
        found->setId(id);
    }
    // The old scheme is deactivated before the new one is activated, so a listener calling
    // getActiveScheme during notify finds the new scheme.
    active->setActive(false);
    found->setActive(true);
    notify();
    // Until this line the new scheme keeps its own earlier level, which is neutral if it was just
    // added.
    found->setLevel(level);
}

void CColorSettings::setBrightnessLevel(int level) {
    CCriticalSectionLock lock(colorLock());
    CColorSchemeSettings* active = getActiveScheme();
    const uint8_t previous = active->getLevel();
    // Only the low 8 bits are kept; for example, 300 becomes 44.
    active->setLevel(static_cast<uint8_t>(level & 0xFF));
    // Listeners hear only of real changes, judged after truncation, so 256 and 0 count as the same
    // level.
    if (previous != active->getLevel())
        notify();
}

void CColorSettings::correctColor(float& red, float& green, float& blue, float& alpha) {
    CCriticalSectionLock lock(colorLock());
    // Mode 0 with the active scheme's level and id, so alpha is never scaled here.
    getActiveScheme()->applyCorrection(red, green, blue, alpha, 0);
}

void CColorSettings::addNotifier(INotifier* notifier) {
    if (!notifier)
        return;
    CCriticalSectionLock lock(colorLock());
    // Pushed at the head, so the most recently added listener is told first. The list runs through
    // each notifier's own m_nextNotifier link.
    notifier->m_nextNotifier = m_notifiers;
    m_notifiers = notifier;
}

void CColorSettings::removeNotifier(INotifier* notifier) {
    CCriticalSectionLock lock(colorLock());
    // Walks the links by address, so removing the head needs no special case; a notifier not in
    // the list leaves it unchanged.
    for (INotifier** link = &m_notifiers; *link; link = &(*link)->m_nextNotifier) {
        if (*link == notifier) {
            *link = notifier->m_nextNotifier;
            notifier->m_nextNotifier = nullptr;
            return;
        }
    }
}

void CColorSettings::notify() {
    CCriticalSectionLock lock(colorLock());
    // Listeners run while the colour lock is held, so their calls back into these methods take the
    // same lock again.
    for (INotifier* notifier = m_notifiers; notifier; notifier = notifier->m_nextNotifier)
        notifier->onColorChanged();
}

// ---- the active scheme's colours ---------------------------------------------------

namespace {
// Every accessor below goes through getActiveScheme, which adds a scheme when none is active.
CColorSchemeSettings& active() { return *CColorSettings::instance().getActiveScheme(); }
}  // namespace

SColor getButtonFrameColor(bool pressed) { return active().getButtonFrameColor(pressed); }
SColor getButtonTextColor(bool pressed) { return active().getButtonTextColor(pressed); }
SColor getButtonFillColor(bool pressed) { return active().getButtonFillColor(pressed); }
float getButtonFrameWidth(bool pressed) { return active().getButtonFrameWidth(pressed); }
SColor getMapWidgetColor(bool pressed) { return active().getMapWidgetColor(pressed); }
SColor getPanelFrameColor() { return active().getPanelFrameColor(); }
SColor getPanelBackgroundColor() { return active().getPanelBackgroundColor(); }
SColor getPanelTextColor(bool pressed) { return active().getPanelTextColor(pressed); }
SColor getMapBackgroundColor(bool pressed) { return active().getMapBackgroundColor(pressed); }
SColor getBackgroundColor() { return active().getBackgroundColor(); }
SColor getHazeColor() { return active().getHazeColor(); }
SColor getRouteBodyColor() { return active().getRouteBodyColor(); }
SColor getRouteFrameColor() { return active().getRouteFrameColor(); }
SColor getPassedRouteBodyColor() { return active().getPassedRouteBodyColor(); }
SColor getPassedRouteFrameColor() { return active().getPassedRouteFrameColor(); }

// Copies the colour and corrects the copy with the active scheme in mode 0; the argument is
// unchanged.
SColor correctColor(const SColor& color) {
    SColor corrected = color;
    CColorSettings::instance().correctColor(corrected.red, corrected.green, corrected.blue, corrected.alpha);
    return corrected;
}

int getActiveSchemeId() { return active().getId(); }

void registerColorNotifier(CColorSettings::INotifier* notifier) { CColorSettings::instance().addNotifier(notifier); }

void unregisterColorNotifier(CColorSettings::INotifier* notifier) {
    CColorSettings::instance().removeNotifier(notifier);
}

}  // namespace navsys
