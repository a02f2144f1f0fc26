#pragma once
// The four root-activity events: they tell the machines of a root frame that
// their screen became current, stopped being current, was covered by another
// root or was uncovered again. The application object posts one shared
// instance of each (instance()), made on first use and kept until exit;
// nothing marks them handled.

#include "NSEvent.h"

namespace navsys {

class CActivateRoot : public TSingletoneEvent<CActivateRoot> {
    NS_DECLARE_CLASS(CActivateRoot)
    CActivateRoot() { setFlags(FLAG_FSM); }
};

class CDeactivateRoot : public TSingletoneEvent<CDeactivateRoot> {
    NS_DECLARE_CLASS(CDeactivateRoot)
    CDeactivateRoot() { setFlags(FLAG_FSM); }
};

class CSuspendRootActivity : public TSingletoneEvent<CSuspendRootActivity> {
    NS_DECLARE_CLASS(CSuspendRootActivity)
    CSuspendRootActivity() { setFlags(FLAG_FSM); }
};

class CResumeRootActivity : public TSingletoneEvent<CResumeRootActivity> {
    NS_DECLARE_CLASS(CResumeRootActivity)
    CResumeRootActivity() { setFlags(FLAG_FSM); }
};

}  // namespace navsys
