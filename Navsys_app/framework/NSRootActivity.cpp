/*
 * Supplies the class records of the four root-activity events, each named by a dotted string and
 * based on CEvent.
 */
#include "NSRootActivity.h"

namespace navsys {

NS_IMPLEMENT_CLASS(CActivateRoot, "navsys.event.activateroot", CEvent)
NS_IMPLEMENT_CLASS(CDeactivateRoot, "navsys.event.deactivateroot", CEvent)
NS_IMPLEMENT_CLASS(CSuspendRootActivity, "navsys.event.suspendrootactivity", CEvent)
NS_IMPLEMENT_CLASS(CResumeRootActivity, "navsys.event.resumerootactivity", CEvent)

}  // namespace navsys
