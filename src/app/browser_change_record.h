#pragma once
// Keeps the browser's changes that outlive a killed launcher in the run's record, on whichever
// thread the browser starter tells them: the record on disk is rewritten before each change is
// made and again once it is undone.
#include <mutex>
#include <string>

#include "app/run/run_record.h"
#include "app/run/stack_machine.h"
#include "browser/browser_change_notes.h"

class BrowserChangeRecord : public BrowserChangeNotes {
public:
    BrowserChangeRecord(RunRecord& record, StackMachine& machine) : record_(record), machine_(machine) {}

    void ProxyExceptionAdding(const std::string& host) override;
    void ProxyExceptionRemoved() override;
    void FirefoxFolderKept(const FirefoxFolderState& state) override;
    void FirefoxFolderRestored() override;
    void ProfileFolderMade(const std::string& folder, const std::string& identity) override;

private:
    // The record's other parts are not written while the browser runs: only these are guarded.
    std::mutex lock_;
    RunRecord& record_;
    StackMachine& machine_;
};
