#pragma once
// What the page may do to the launcher's window, one implementation per
// platform beside its window; the headless host takes a close as the end and
// ignores the rest.

class WindowControls {
public:
    virtual ~WindowControls() = default;
    virtual void drag() = 0;  // the platform's move loop, following the pointer
    virtual void minimize() = 0;
    virtual void maximize() = 0;  // or restore, when maximised
    virtual void close() = 0;     // closing the window ends the launcher
    // Ends the launcher with exit code 0, abandoning any running operation.
    virtual void quit() = 0;
};
