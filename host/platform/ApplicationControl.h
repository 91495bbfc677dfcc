#pragma once

// Ends the application's event loop. The one way the host quits, so tests can record it.
class ApplicationControl {
public:
    virtual ~ApplicationControl() = default;
    virtual void exitNow() = 0;
};
