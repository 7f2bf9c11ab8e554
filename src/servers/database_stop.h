#pragma once
// How a database server of a run is stopped, by the shutdown and by recovery alike. A server
// started moments before may not answer yet, so it gets the stop wait to come up; its
// administration tool is then asked once, and the server gets the stop wait to end; one that
// still runs after that is ended with its process tree (a hard end can damage its tables, so it
// comes last). The caller supplies the steps for the server it holds or has proven to be the run's.
#include <cstdint>

#include "platform/clock.h"

class DatabaseStopSteps {
public:
    virtual ~DatabaseStopSteps() = default;
    virtual bool ServerRuns() = 0;
    virtual bool PortAnswers() = 0;
    virtual void AskToolToStop() = 0;
    virtual void EndServerTree() = 0;
};

enum class DatabaseStopResult { WasGone, Stopped, Ended, StillRunning };

// waitMs: each of the two waits (the server's start, its end after the tool); pollMs: how often
// the server is looked at; endWaitMs: how long an ended tree may take to go.
DatabaseStopResult StopDatabaseServerInTime(DatabaseStopSteps& steps, platform::Clock& clock, std::uint64_t waitMs,
                                            std::uint32_t pollMs, std::uint64_t endWaitMs);
