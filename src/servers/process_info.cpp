/*
 * Implements the list cursor shared by both process interfaces, and CProcessInfo, which forwards
 * every call to the interface Init chose. A cursor loads by checking that its interface is
 * available and takes a whole process list at Refresh. It then hands out rows through NextProcess
 * and, for the current row, modules through NextModule. CloseHandles drops the list and resets
 * both cursors, so calls go Init, Refresh, NextProcess, then NextModule.
 */
#include "servers/process_info.h"

#include "platform/system_error.h"

bool CProcessListCursor::LoadFunctions() {
    loaded_ = platform::ProcessInterfaceAvailable(through_);
    return loaded_;
}

void CProcessListCursor::UnloadFunctions() {
    CloseHandles();
    loaded_ = false;
}

bool CProcessListCursor::Refresh() {
    // The old list is cleared first, so after a failed refresh the list is empty and NextProcess
    // returns false.
    CloseHandles();
    if (!loaded_) return false;
    platform::ProcessList list = platform::ListProcesses({through_, true});
    if (list.error != platform::ProcessListError::None) return false;
    rows_ = std::move(list.rows);
    return true;
}

// current_ points into rows_, so it is reset with the list, which keeps NextModule from reading
// rows that are gone.
void CProcessListCursor::CloseHandles() {
    rows_.clear();
    processCursor_ = 0;
    current_ = nullptr;
    moduleCursor_ = 0;
}

std::size_t CProcessListCursor::GetCount() { return rows_.size(); }

bool CProcessListCursor::NextProcess(std::string& name, std::string& path, std::uint32_t& id,
                                     bool& more) {
    if (!loaded_ || processCursor_ >= rows_.size()) {
        more = false;
        return false;
    }
    current_ = &rows_[processCursor_++];
    name = current_->name;
    path = current_->path;
    id = current_->id;
    // The first module is the executable, already reported.
    moduleCursor_ = current_->modules.empty() ? 0 : 1;
    // With two rows, the first call gives row 0 with more true and the second gives row 1 with
    // more false, so a loop driven by more stops after the last row.
    more = processCursor_ < rows_.size();
    return true;
}

bool CProcessListCursor::NextModule(std::string& name, std::string& path, std::uintptr_t& base,
                                    bool& more) {
    // Before any NextProcess, and after a refresh, current_ is null and nothing is returned.
    if (!current_ || moduleCursor_ >= current_->modules.size()) {
        more = false;
        return false;
    }
    const platform::ProcessModule& module = current_->modules[moduleCursor_++];
    name = module.name;
    path = module.path;
    base = module.base;
    more = moduleCursor_ < current_->modules.size();
    return true;
}

bool ChoosePsapi(int osCode, bool preferPsapi, bool currentChoice) {
    switch (osCode) {
        case 1:
        case 2: return false;
        case 4: return true;
        case 5:
        case 6: return preferPsapi;
        // An unlisted code keeps currentChoice, so a repeated Init on such a system leaves the
        // earlier interface in place.
        default: return currentChoice;
    }
}

// Init unloads the previous choice before switching, so at most one interface is loaded here.
CProcessInfo::~CProcessInfo() { Chosen().UnloadFunctions(); }

CProcessInfoBase& CProcessInfo::Chosen() {
    if (usePsapi_) return psapi_;
    return toolhelp_;
}

bool CProcessInfo::Init(bool preferPsapi) {
    failed_ = false;
    lastError_ = 0;
    // The old choice is unloaded before usePsapi_ may change, since Chosen() afterwards names the
    // new one.
    Chosen().UnloadFunctions();
    usePsapi_ = ChoosePsapi(version_.GetOsCode(), preferPsapi, usePsapi_);
    const bool loaded = Chosen().LoadFunctions();
    failed_ = !loaded;
    // The system's error is read right after the failed load, before another call can change it.
    if (!loaded) lastError_ = static_cast<std::uint32_t>(platform::LastSystemError());
    return loaded;
}

bool CProcessInfo::Refresh() { return Chosen().Refresh(); }

std::size_t CProcessInfo::GetCount() { return Chosen().GetCount(); }

bool CProcessInfo::NextProcess(std::string& name, std::string& path, std::uint32_t& id,
                               bool& more) {
    return Chosen().NextProcess(name, path, id, more);
}

bool CProcessInfo::NextModule(std::string& name, std::string& path, std::uintptr_t& base,
                              bool& more) {
    return Chosen().NextModule(name, path, base, more);
}

bool CProcessInfo::FindProcessById(std::string& name, std::string& path, std::uint32_t id) {
    // Each call takes a fresh list, so a process started since an earlier Refresh is found too.
    if (Refresh()) {
        bool more = true;
        // more starts true so the first NextProcess runs; it turns false at the last row or on an
        // empty list, which ends the loop.
        while (more) {
            std::string foundName;
            std::string foundPath;
            std::uint32_t foundId = 0;
            if (NextProcess(foundName, foundPath, foundId, more) && foundId == id) {
                name = foundName;
                path = foundPath;
                return true;
            }
        }
    }
    // Reached when the refresh fails or no row has the id; both outputs are cleared so no earlier
    // value is left in them.
    name.clear();
    path.clear();
    return false;
}
