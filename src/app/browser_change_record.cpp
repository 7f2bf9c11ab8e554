/*
 * Each note from the browser starter updates the shared run record under one lock and hands the
 * whole record to the stack machine to keep. The two undo notes return early when nothing was
 * recorded, so a repeated undo, or an undo with no change before it, writes nothing.
 */
#include "app/browser_change_record.h"

void BrowserChangeRecord::ProxyExceptionAdding(const std::string& host) {
    std::lock_guard guard(lock_);
    record_.proxyExceptionHost = host;
    machine_.KeepRunRecord(record_);
}

void BrowserChangeRecord::ProxyExceptionRemoved() {
    std::lock_guard guard(lock_);
    if (record_.proxyExceptionHost.empty()) return;
    record_.proxyExceptionHost.clear();
    machine_.KeepRunRecord(record_);
}

void BrowserChangeRecord::FirefoxFolderKept(const FirefoxFolderState& state) {
    std::lock_guard guard(lock_);
    record_.firefox = state;
    machine_.KeepRunRecord(record_);
}

void BrowserChangeRecord::FirefoxFolderRestored() {
    std::lock_guard guard(lock_);
    if (record_.firefox.folder.empty()) return;
    record_.firefox = {};
    machine_.KeepRunRecord(record_);
}

void BrowserChangeRecord::ProfileFolderMade(const std::string& folder, const std::string& identity) {
    std::lock_guard guard(lock_);
    record_.browserProfile = folder;
    record_.browserProfileIdentity = identity;
    machine_.KeepRunRecord(record_);
}
