#pragma once
// Auto-scale curves: the map scale as a function of the speed, one curve per
// display mode (2D, 3D), x = speed in km/h, y = scale / 100.
//
// CNavParamsCalcBezier owns both curves. They are read on first use from
// "custom.scales" (the user's), else "default.scales" (shipped), else the
// built-in curves, each mode on its own; an edited curve is written back to
// "custom.scales" (other members of that file are kept).
//
// Scale file: UTF-8 JSON (optional byte-order mark), a root object with the
// optional members "AutoScale2D" and "AutoScale3D"; a curve is an object
// with the knots "BezierPoint0", "BezierPoint1", ... in order, each with the
// points "Backward", "Point", "Forward" of numeric "x" and "y". A curve needs
// two usable knots; a knot with a bad point is skipped.
//
// Lock: the curves lock guards both curves and the scale files. Whoever
// edits a curve holds it (curvesLock); calc_scale, called from the map's
// render thread, only tries it and answers 0 (keep the scale) when busy.

#include "NSBezierSpline.h"
#include "NSCriticalSection.h"
#include "NSFSM.h"
#include "NSFilePath.h"
#include "NSObject.h"
#include "NSSingleton.h"

namespace navsys {

class CNavParamsCalcBezier : public TSimpleSingleton<CNavParamsCalcBezier> {
public:
    CNavParamsCalcBezier();
    ~CNavParamsCalcBezier() override;

    // The scale for a speed, or 0 when there is none (outside the curve,
    // or the curves are busy).
    virtual float calc_scale(float speedKmh, bool is3D);
    // A tilt angle in radians for a speed.
    virtual float calc_perspective(float speedKmh);

    // The live curve of a mode, loaded first when a curve is empty; edit it
    // under curvesLock.
    CBezierSplineLimited& get_autoscale_rule(bool is3D);
    // Loads each empty curve; true when both have knots.
    bool loadCurves();
    // Appends the knots of the file's curve under key (relative paths from
    // the program's directory); true when the curve has knots afterwards.
    bool loadCurve(const CFilePath& path, const char* key, CBezierSpline& curve);
    bool saveCurve(bool is3D);
    // Deletes "custom.scales" and loads both curves anew.
    void resetCurves();
    bool write_bezier(const CFilePath& path, const char* key, const CBezierSpline& curve);

    CCriticalSection& curvesLock() { return m_lock; }

private:
    void loadModeCurve(CBezierSplineLimited& curve, const char* key, bool is3D);

    CBezierSplineLimited m_curve2D;
    CBezierSplineLimited m_curve3D;
    float m_tolerance;  // km/h
    CCriticalSection m_lock;
};

// Holds the curve editor's state machine of the auto-scale screen.
class CAutoScaleMain : public TSimpleSingleton<CAutoScaleMain> {
public:
    const TObjRef<CFSM>& getEditor() const { return m_editor; }
    void setEditor(const TObjRef<CFSM>& editor) { m_editor = editor; }

private:
    TObjRef<CFSM> m_editor;
};

}  // namespace navsys
