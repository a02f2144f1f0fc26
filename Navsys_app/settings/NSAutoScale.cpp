/*
 * Loads, evaluates and saves the two auto-scale curves. get_autoscale_rule and calc_scale fill an
 * empty curve through loadCurves. For each mode, loadModeCurve tries custom.scales, then
 * default.scales (both through loadCurve), then the built-in knot tables, and then sets the mode's
 * limit rectangle. calc_scale reads a point of the curve for a speed; write_bezier merges one
 * curve into a scale file's JSON object. All members except calc_perspective and saveCurve take
 * m_lock, and nested calls take it again (get_autoscale_rule, then loadCurves, then loadCurve).
 */
#include "NSAutoScale.h"

#include "NSFileSystem.h"
#include "NSJsonFile.h"
#include "navcore_log.h"

#include <json/json.h>

#include <string>

namespace navsys {

namespace {

// Used only by calc_perspective.
constexpr float halfPi = 3.14159265358979f / 2.0f;

// One knot as six floats in the order backward control point, knot point, forward control point;
// appendRows builds an SBezierKnot from them in that order.
struct SKnotRow {
    float backwardX, backwardY, x, y, forwardX, forwardY;
};

// Built-in curves, used for a mode when no scale file provides it.
const SKnotRow builtIn2D[] = {{0, 35, 0, 100, 16, 100},
                              {50, 100, 62, 234, 67, 290},
                              {88, 271, 102, 334, 139, 487},
                              {117, 717, 164, 766, 226, 830},
                              {228, 830, 300, 902, 0, 0}};
const SKnotRow builtIn3D[] = {{0, 45, 0, 50, 16, 50},
                              {95, 36, 103, 172, 105, 196},
                              {133, 274, 170, 274, 220, 274},
                              {274, 500, 300, 500, 0, 0}};

// From (0, 5), 300 wide: scales of 500 to 50 million in 2D, to 1 million in 3D.
const TRect limits2D(0, 5, 300, 500000);
const TRect limits3D(0, 5, 300, 10000);

// Each scale file name passes through here, and loadCurve resolves its path again, so callers of
// loadCurve may also pass relative paths.
CFilePath programFile(const char* name) {
    CFilePath path(name);
    CFileSystem::MakeAbsolute(path);
    return path;
}

// Index 0 gives "BezierPoint0". loadCurve reads these names in rising order and stops at the first
// one that is missing.
std::string knotName(int index) { return "BezierPoint" + std::to_string(index); }

// Integers are accepted as well as reals, so a hand-written 35 reads the same as 35.0; other types
// make the point unusable.
bool isNumber(const Json::Value& value) {
    return value.type() == Json::intValue || value.type() == Json::uintValue || value.type() == Json::realValue;
}

// A missing member yields a null Value, which fails the object check. On failure the point is left
// untouched.
bool readPoint(const Json::Value& knot, const char* name, TPoint<float>& point) {
    const Json::Value& value = knot[name];
    if (value.type() != Json::objectValue || !isNumber(value["x"]) || !isNumber(value["y"]))
        return false;
    point = TPoint<float>(static_cast<float>(value["x"].asDouble()), static_cast<float>(value["y"].asDouble()));
    return true;
}

// Stops at the first bad point, so record may be partly filled when this returns false; loadCurve
// then drops the record.
bool readKnot(const Json::Value& knot, SBezierKnot& record) {
    return knot.type() == Json::objectValue && readPoint(knot, "Backward", record.in) &&
           readPoint(knot, "Point", record.pt) && readPoint(knot, "Forward", record.out);
}

// Written as doubles, which isNumber accepts again on reading.
Json::Value pointValue(const TPoint<float>& point) {
    Json::Value value(Json::objectValue);
    value["x"] = static_cast<double>(point.x);
    value["y"] = static_cast<double>(point.y);
    return value;
}

// Knots are numbered in list order from 0 without gaps, which is the sequence loadCurve reads
// back.
Json::Value curveValue(const CBezierSpline& curve) {
    Json::Value value(Json::objectValue);
    int index = 0;
    for (const SBezierKnot* knot = curve.first(); knot; knot = knot->next) {
        Json::Value& entry = value[knotName(index++)];
        entry["Backward"] = pointValue(knot->in);
        entry["Point"] = pointValue(knot->pt);
        entry["Forward"] = pointValue(knot->out);
    }
    return value;
}

// Inserting after null adds at the tail, which loadCurve relies on as well, so the rows keep their
// table order.
void appendRows(CBezierSpline& curve, const SKnotRow* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const SKnotRow& r = rows[i];
        curve.insertAfter(nullptr, SBezierKnot(TPoint<float>(r.backwardX, r.backwardY), TPoint<float>(r.x, r.y),
                                               TPoint<float>(r.forwardX, r.forwardY)));
    }
}

// Takes the knots from `from` on (all when null) off the curve again.
void removeFrom(CBezierSpline& curve, SBezierKnot* from) {
    // next is read before the unlink and delete, so the walk never touches a freed knot.
    while (from) {
        SBezierKnot* next = from->next;
        curve.unlink(from);
        delete from;
        from = next;
    }
}

// Walks the whole list; returns null for an empty curve, and loadCurve's rollback then starts at
// the first knot.
SBezierKnot* lastKnot(const CBezierSpline& curve) {
    SBezierKnot* knot = curve.first();
    while (knot && knot->next)
        knot = knot->next;
    return knot;
}

}  // namespace

CNavParamsCalcBezier::CNavParamsCalcBezier() : m_tolerance(1.0f) {}

CNavParamsCalcBezier::~CNavParamsCalcBezier() = default;

CBezierSplineLimited& CNavParamsCalcBezier::get_autoscale_rule(bool is3D) {
    se_log_info("CNavParamsCalcBezier::get_autoscale_rule(%d)", is3D ? 1 : 0);
    CCriticalSectionLock lock(m_lock);
    // Either empty mode triggers a load; loadModeCurve leaves a mode that already has knots alone.
    if (!m_curve2D.first() || !m_curve3D.first())
        loadCurves();
    return is3D ? m_curve3D : m_curve2D;
}

bool CNavParamsCalcBezier::loadCurves() {
    CCriticalSectionLock lock(m_lock);
    // Each mode falls back on its own, so 2D may come from custom.scales while 3D comes from the
    // built-in table.
    loadModeCurve(m_curve2D, "AutoScale2D", false);
    loadModeCurve(m_curve3D, "AutoScale3D", true);
    return m_curve2D.first() && m_curve3D.first();
}

void CNavParamsCalcBezier::loadModeCurve(CBezierSplineLimited& curve, const char* key, bool is3D) {
    // A curve that already has knots is kept as it is, its limit rectangle included, so an edited
    // curve survives a reload.
    if (curve.first())
        return;
    // The curve is empty here, and loadCurve answers whether it has knots afterwards, so true
    // means that file gave at least two usable knots.
    if (!loadCurve(programFile("custom.scales"), key, curve) && !loadCurve(programFile("default.scales"), key, curve)) {
        if (is3D)
            appendRows(curve, builtIn3D, sizeof builtIn3D / sizeof builtIn3D[0]);
        else
            appendRows(curve, builtIn2D, sizeof builtIn2D / sizeof builtIn2D[0]);
    }
    // Applied whatever the source, file or built-in table.
    curve.setLimitRect(is3D ? limits3D : limits2D);
}

bool CNavParamsCalcBezier::loadCurve(const CFilePath& path, const char* key, CBezierSpline& curve) {
    CCriticalSectionLock lock(m_lock);
    CFilePath absolute = path;
    CFileSystem::MakeAbsolute(absolute);
    std::string content;
    Json::Value root;
    // If the file is missing, unreadable or unparsable, or the curve member is absent or not an
    // object, the curve is left unchanged and the answer only says whether it already had knots.
    if (!CFileSystem::Exists(absolute) || !readWholeFile(absolute, content) || !parseJson(jsonText(content), root) ||
        root.type() != Json::objectValue || root[key].type() != Json::objectValue)
        return curve.first() != nullptr;
    const Json::Value& value = root[key];
    // The old tail marks where this file's knots begin, so a rollback removes only those knots.
    SBezierKnot* before = lastKnot(curve);
    int usable = 0;
    // Reading stops at the first missing name, or at a member that is neither an object nor null.
    // A null knot or a knot with a bad point is skipped without ending the curve. For example,
    // with knots 0 and 2 valid and knot 1 null, usable is 2 and both valid knots are kept.
    for (int index = 0;; ++index) {
        const std::string name = knotName(index);
        // find takes the key as a begin/end pair and returns null for an absent member.
        const Json::Value* knot = value.find(name.data(), name.data() + name.size());
        if (!knot || !(knot->type() == Json::objectValue || knot->type() == Json::nullValue))
            break;
        SBezierKnot record;
        if (readKnot(*knot, record)) {
            curve.insertAfter(nullptr, record);
            ++usable;
        }
    }
    // A single usable knot is no curve: the next source is asked instead.
    if (usable < 2)
        removeFrom(curve, before ? before->next : curve.first());
    return curve.first() != nullptr;
}

float CNavParamsCalcBezier::calc_scale(float speedKmh, bool is3D) {
    CCriticalSectionTryLock lock(m_lock);
    if (!lock.locked()) {
        se_log_info("CNavParamsCalcBezier::calc_scale(%.6f,%d) locked", speedKmh, is3D ? 1 : 0);
        return 0;
    }
    // Loading can happen here too, under the try-lock, so the first call may read the scale files
    // on the render thread.
    if ((m_curve2D.first() && m_curve3D.first()) || loadCurves()) {
        // point.y starts at 0 and is read back after findParameter and multiplied by 100; for
        // example, a y of 234 gives 23400.
        TPoint<float> point(speedKmh, 0);
        (is3D ? m_curve3D : m_curve2D).findParameter(point, m_tolerance);
        return point.y * 100;
    }
    // Linear fallback when the curves cannot be loaded: 0 km/h gives 5000 and 300 km/h gives
    // 105000.
    return speedKmh * 100000 / 300 + 5000;
}

float CNavParamsCalcBezier::calc_perspective(float speedKmh) {
    // A quadratic in speed plus a constant, with no lock and no curve. At 0 km/h the result is
    // 0.2·π/2 ≈ 0.314 rad; at 50 km/h it is about 0.903 − 0.019 + 0.314 ≈ 1.199 rad.
    return (speedKmh * halfPi * 0.575f) / 50 - (speedKmh * speedKmh * halfPi * halfPi * 0.00755f) / 2500 +
           halfPi * 0.2f;
}

bool CNavParamsCalcBezier::saveCurve(bool is3D) {
    // Takes no lock itself; write_bezier takes m_lock while it reads the curve and writes the
    // file.
    return is3D ? write_bezier(programFile("custom.scales"), "AutoScale3D", m_curve3D)
                : write_bezier(programFile("custom.scales"), "AutoScale2D", m_curve2D);
}

void CNavParamsCalcBezier::resetCurves() {
    CCriticalSectionLock lock(m_lock);
    // The user's file goes first, so loadCurves falls through to default.scales or the built-in
    // tables.
    CFileSystem::Remove(programFile("custom.scales"));
    // Clearing both curves is what makes loadModeCurve reload them, because its early return skips
    // any curve that has knots.
    m_curve2D.clear();
    m_curve3D.clear();
    loadCurves();
}

bool CNavParamsCalcBezier::write_bezier(const CFilePath& path, const char* key, const CBezierSpline& curve) {
    CCriticalSectionLock lock(m_lock);
    Json::Value root;
    std::string content;
    // A missing or unreadable file leaves root null, and a parse result is not checked here; the
    // type check below decides what is kept.
    if (readWholeFile(path, content))
        parseJson(jsonText(content), root);
    // Other members of an existing file are kept; a root that is not an
    // object has none to keep.
    if (root.type() != Json::objectValue)
        root = Json::Value(Json::objectValue);
    root.removeMember(key);
    root[key] = curveValue(curve);
    const std::string text = styledJson(root);
    // The text's size stands for success so that the log shows the bytes written; a failed write
    // logs 0 and returns false.
    const int written = writeFileReplacing(path, text) ? static_cast<int>(text.size()) : 0;
    se_log_info("CNavParamsCalcBezier::write_bezier(%s,%s) res(%d)", path.c_str(), key, written);
    return written > 0;
}

}  // namespace navsys
