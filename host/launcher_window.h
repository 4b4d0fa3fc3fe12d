#pragma once
// The operations the launcher window offers the launch cycle.

namespace vantrel {

class LauncherWindow {
public:
    virtual ~LauncherWindow() = default;
    virtual void disableTrigger() = 0;
    virtual void stayOnTop() = 0;
    virtual void hideLauncher() = 0;
    virtual void showLauncher() = 0;
    // Posts the quit request; the running handler goes on to its own end.
    virtual void end() = 0;
    // True once termination was requested, also by a close from outside or a session end.
    virtual bool terminationRequested() const = 0;
    // From before the first change to the machine until it is put back: a logoff or
    // shutdown meanwhile waits until machinePutBack().
    virtual void machineStaged() = 0;
    virtual void machinePutBack() = 0;
};

}  // namespace vantrel
