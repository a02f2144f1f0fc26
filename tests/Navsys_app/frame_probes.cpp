/*
 * Implements the probes used by the frame and application tests. Each probe appends a text line to
 * one shared journal, so a test can compare the order of enters, leaves, taps, keys, context
 * changes and window requests as a list of strings. probeMachine builds a started one-state
 * machine and probeFrame a frame that holds one. CProbeScope installs the recording window for a
 * test and clears the journal at both ends.
 */
#include "frame_probes.h"

#include "NSBaseApp.h"
#include "NSGraphContext.h"

#include <cstdio>
#include <cstring>

namespace navsys_test {

using navsys::CEvent;
using navsys::TObjRef;

NS_IMPLEMENT_CLASS(CProbeDrawer, "navsys.test.drawer.probe", navsys::CFrameDrawer)
NS_IMPLEMENT_CLASS(CProbeState, "navsys.test.state.probe", navsys::CFrameState)
NS_IMPLEMENT_CLASS(CProbeFSM, "navsys.test.fsm.probe", navsys::CFrameFSM)
NS_IMPLEMENT_CLASS(CProbeFSMDerived, "navsys.test.fsm.probe.derived", CProbeFSM)

std::vector<std::string>& journal()
{
    static std::vector<std::string> lines;
    return lines;
}

// The longer prefix is tried first. "navsys." also matches "navsys.event.x", and taking it first
// would leave "event.x" instead of "x".
std::string shortName(const navsys::CObject* object)
{
    if (!object)
        return "null";
    const char* name = object->getClassName();
    for (const char* prefix : {"navsys.event.", "navsys."})
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return name + std::strlen(prefix);
    return name;
}

void CProbeDrawer::draw(const navsys::TRect& rect, navsys::CGraphContext* context)
{
    // The tag becomes the red component, so a test can tell from the colour which drawer filled
    // the rectangle.
    context->setFillColor(tag, 0, 0, 1);
    context->fillRect(rect);
}

void CProbeDrawer::contextChanged(int oldIdentity, int newIdentity, navsys::CGraphContext*)
{
    char line[64];
    std::snprintf(line, sizeof line, "context %g %d->%d", tag, oldIdentity, newIdentity);
    journal().push_back(line);
}

void CProbeState::onEnter(const TObjRef<CEvent>& event)
{
    journal().push_back(name + " enter " + shortName(event.get()));
}

void CProbeState::onLeave(const TObjRef<CEvent>& event)
{
    journal().push_back(name + " leave " + shortName(event.get()));
}

void CProbeState::onReenter(const TObjRef<CEvent>& event)
{
    journal().push_back(name + " reenter " + shortName(event.get()));
}

bool CProbeState::onMouse(int kind, const navsys::TPoint<float>&)
{
    journal().push_back("tap " + name + " " + std::to_string(kind));
    const TObjRef<navsys::CFrame> frame = getFrame();
    // Kind 1 takes the capture and kind 2 releases it. The journal line shows whether hasCapture
    // holds right after setCapture. action then runs, and the result is consumeTaps.
    if (captureOnDown && frame.isValid() && kind == 1) {
        frame->setCapture();
        journal().push_back("capture " + name + (frame->hasCapture() ? " now" : " later"));
    }
    if (captureOnDown && frame.isValid() && kind == 2)
        frame->releaseCapture();
    if (action)
        action(kind);
    return consumeTaps;
}

bool CProbeState::onKey(int action, int, int code)
{
    journal().push_back("key " + name + " " + std::to_string(code));
    // A key is consumed only with action 1 and a matching code. With the default consumeKey of -1,
    // a key is consumed only if its code is -1.
    return action == 1 && code == consumeKey;
}

void CProbeState::updateDrawer(TObjRef<navsys::CFrameDrawer>& frameDrawer)
{
    // Without a replacement, the frame keeps the drawer it already has.
    if (replacement.isValid())
        frameDrawer = replacement;
}

CProbeFSM::CProbeFSM() : state(new CProbeState) {}

TObjRef<navsys::CFSMstate> CProbeFSM::createStates()
{
    const TObjRef<navsys::CFSMstate> initial(state);
    // With no reenter classes the state is added as a plain node. Otherwise only self-transitions
    // are added, one for each class.
    if (reenterOn.empty())
        addStateNode(initial);
    for (const navsys::CClassInfo* eventClass : reenterOn)
        addTransition(initial, eventClass, initial);
    return initial;
}

TObjRef<CProbeFSM> probeMachine(const std::string& name,
                                std::vector<const navsys::CClassInfo*> reenterOn)
{
    TObjRef<CProbeFSM> machine(new CProbeFSM);
    // name and reenterOn are set before start(), which the header says is where the states are
    // declared.
    machine->state->name = name;
    machine->reenterOn = std::move(reenterOn);
    machine->start();
    return machine;
}

TObjRef<navsys::CFrame> probeFrame(const std::string& name, const navsys::TRect& rect)
{
    TObjRef<navsys::CFrame> frame(new navsys::CFrame);
    frame->setRect(rect);
    if (!name.empty())
        frame->setFSM(probeMachine(name));
    return frame;
}

void CRecordingWindow::invalidate(const navsys::TRect& rect)
{
    std::lock_guard<std::mutex> lock(mutex);
    rects.push_back(rect);
}

void CRecordingWindow::closeMainWindow(std::uint32_t window)
{
    journal().push_back("close window " + std::to_string(window));
}

void CRecordingWindow::showMainWindow(std::uint32_t window, bool show)
{
    journal().push_back(std::string(show ? "show" : "hide") + " window " + std::to_string(window));
}

bool CRecordingWindow::setScreenDiagonal(float inches, navsys::TRect& applicationRect)
{
    // to_string writes six decimals, so the first three characters keep, for example, "4.0". Only
    // exactly 4.0 receives rectAtFourInches.
    journal().push_back("diagonal " + std::to_string(inches).substr(0, 3));
    if (inches != 4.0f)
        return false;
    applicationRect = rectAtFourInches;
    return true;
}

CProbeScope::CProbeScope()
{
    journal().clear();
    navsys::CBaseApp::setWindow(&window);
}

CProbeScope::~CProbeScope()
{
    // setWindow(nullptr) runs in the body, before the window member is destroyed.
    navsys::CBaseApp::setWindow(nullptr);
    journal().clear();
}

}  // namespace navsys_test
