/*
 * Registers each application event class with its string identifier and CEvent as its base class,
 * so these events can be created and recognised by class information.
 */
#include "NSAppEvents.h"

namespace navsys {

NS_IMPLEMENT_CLASS(CCloseAppEvent, "navsys.event.closeapp", CEvent)
NS_IMPLEMENT_CLASS(CShowAppEvent, "navsys.event.showapp", CEvent)
NS_IMPLEMENT_CLASS(CChangeRoot, "navsys.event.changeroot", CEvent)
NS_IMPLEMENT_CLASS(CBackEvent, "navsys.event.settings.back", CEvent)
NS_IMPLEMENT_CLASS(CScreenSize, "navsys.event.screensize", CEvent)
NS_IMPLEMENT_CLASS(CScreenSizeOpen, "navsys.event.screensizeopen", CEvent)
NS_IMPLEMENT_CLASS(CSelectDeviceOpen, "navsys.event.selectdeviceopen", CEvent)
NS_IMPLEMENT_CLASS(CFinit, "navsys.event.finit", CEvent)
NS_IMPLEMENT_CLASS(CCaptureScreenEvent, "navsys.event.capture_screen", CEvent)

}  // namespace navsys
