#pragma once
// Probes for the frame and application tests: a drawer that paints its tag,
// a screen state and machine that write what they receive into one journal,
// and a main window that counts what the application asks of it.

#include "NSAppServices.h"
#include "NSFrame.h"
#include "NSFrameFSM.h"
#include "NSRootFrame.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace navsys_test {

// Lines written by the probes, in order; cleared by each test.
std::vector<std::string>& journal();
// The registry name without "navsys.event." (or "navsys.").
std::string shortName(const navsys::CObject* object);

// Fills its rectangle in the colour whose red is its tag.
class CProbeDrawer : public navsys::CFrameDrawer {
    NS_DECLARE_CLASS(CProbeDrawer)
    explicit CProbeDrawer(float drawerTag = 0) : tag(drawerTag) {}
    void draw(const navsys::TRect& rect, navsys::CGraphContext* context) override;
    // Writes "context <tag> <old>-><new>".
    void contextChanged(int oldIdentity, int newIdentity, navsys::CGraphContext* context) override;
    float tag;
};

// Writes "<name> enter|leave|reenter <event>", "tap <name> <kind>" and
// "key <name> <code>".
class CProbeState : public navsys::CFrameState {
    NS_DECLARE_CLASS(CProbeState)
    void onEnter(const navsys::TObjRef<navsys::CEvent>& event) override;
    void onLeave(const navsys::TObjRef<navsys::CEvent>& event) override;
    void onReenter(const navsys::TObjRef<navsys::CEvent>& event) override;
    bool onMouse(int kind, const navsys::TPoint<float>& point) override;
    bool onKey(int action, int kind, int code) override;
    void updateDrawer(navsys::TObjRef<navsys::CFrameDrawer>& frameDrawer) override;
    bool redrawOnEnter() override { return redraw; }

    std::string name;
    bool consumeTaps = true;
    // Takes the capture on stylus down and gives it back on up, as screens do;
    // writes "capture <name> <hasCapture right after>".
    bool captureOnDown = false;
    int consumeKey = -1;  // consumed with action 1
    bool redraw = true;
    // Runs at the end of onMouse with the kind.
    std::function<void(int)> action;
    // Given to the frame as its drawer before each draw, when set.
    navsys::TObjRef<navsys::CFrameDrawer> replacement;
};

// A screen machine with one probe state that re-enters on each class of
// reenterOn (so those events reach the state); start() declares them.
class CProbeFSM : public navsys::CFrameFSM {
    NS_DECLARE_CLASS(CProbeFSM)
    CProbeFSM();
    navsys::TObjRef<navsys::CFSMstate> createStates() override;

    navsys::TObjRef<CProbeState> state;
    std::vector<const navsys::CClassInfo*> reenterOn;
};

class CProbeFSMDerived : public CProbeFSM {
    NS_DECLARE_CLASS(CProbeFSMDerived)
};

// A started probe machine whose state is named name.
navsys::TObjRef<CProbeFSM> probeMachine(const std::string& name,
                                        std::vector<const navsys::CClassInfo*> reenterOn = {});
// A frame with a rectangle, and a probe machine (named name) unless name is empty.
navsys::TObjRef<navsys::CFrame> probeFrame(const std::string& name, const navsys::TRect& rect);

class CRecordingWindow : public navsys::CAppWindow {
public:
    void invalidateAll() override { ++fullRedraws; }
    void invalidate(const navsys::TRect& rect) override;
    void closeMainWindow(std::uint32_t window) override;
    void showMainWindow(std::uint32_t window, bool show) override;
    bool setScreenDiagonal(float inches, navsys::TRect& applicationRect) override;
    bool makeScreenshot(double, double) override { return false; }
    navsys::TPoint<float> getScreenSize() const override { return screenSize; }

    std::atomic<int> fullRedraws{0};
    std::mutex mutex;
    std::vector<navsys::TRect> rects;
    navsys::TPoint<float> screenSize;
    // A diagonal of 4 inches gives this rectangle; others make no context.
    navsys::TRect rectAtFourInches{0, 0, 120, 72};
};

// Installs a recording window for the test's life and clears the journal.
class CProbeScope {
public:
    CProbeScope();
    ~CProbeScope();
    CProbeScope(const CProbeScope&) = delete;
    CProbeScope& operator=(const CProbeScope&) = delete;
    CProbeScope(CProbeScope&&) = delete;
    CProbeScope& operator=(CProbeScope&&) = delete;

    CRecordingWindow window;
};

}  // namespace navsys_test
