#pragma once
// Listing processes and their modules through one of the system's two process interfaces:
// the process-status library (the NT family) or the Toolhelp functions (the Windows 95
// family). CProcessInfo picks one by the running system and is what callers use.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"
#include "servers/system_version.h"

class CProcessInfoBase {
public:
    virtual ~CProcessInfoBase() = default;
    // True when every function of the interface was found.
    virtual bool LoadFunctions() = 0;
    virtual void UnloadFunctions() = 0;
    // Takes a new process list; the process cursor starts at its beginning.
    virtual bool Refresh() = 0;
    virtual void CloseHandles() = 0;
    virtual std::size_t GetCount() = 0;
    // The process at the cursor; more tells whether another follows. Its modules become the
    // module list. False when the list is exhausted or not loaded.
    virtual bool NextProcess(std::string& name, std::string& path, std::uint32_t& id,
                             bool& more) = 0;
    // The next module of the current process.
    virtual bool NextModule(std::string& name, std::string& path, std::uintptr_t& base,
                            bool& more) = 0;
};

// Both implementations hold one list taken at Refresh and hand it out row by row.
class CProcessListCursor : public CProcessInfoBase {
public:
    bool LoadFunctions() override;
    void UnloadFunctions() override;
    bool Refresh() override;
    void CloseHandles() override;
    std::size_t GetCount() override;
    bool NextProcess(std::string& name, std::string& path, std::uint32_t& id,
                     bool& more) override;
    bool NextModule(std::string& name, std::string& path, std::uintptr_t& base,
                    bool& more) override;

protected:
    explicit CProcessListCursor(platform::ProcessInterface through) : through_(through) {}

private:
    const platform::ProcessInterface through_;
    bool loaded_ = false;
    std::vector<platform::ProcessRow> rows_;
    std::size_t processCursor_ = 0;
    const platform::ProcessRow* current_ = nullptr;
    std::size_t moduleCursor_ = 0;
};

// The process-status library: processes it cannot open are listed with empty name and path.
class CProcessInfoPSAPI : public CProcessListCursor {
public:
    CProcessInfoPSAPI() : CProcessListCursor(platform::ProcessInterface::Psapi) {}
};

// The Toolhelp snapshot.
class CProcessInfoToolhelp : public CProcessListCursor {
public:
    CProcessInfoToolhelp() : CProcessListCursor(platform::ProcessInterface::Toolhelp) {}
};

class CProcessInfo {
public:
    CProcessInfo() = default;
    virtual ~CProcessInfo();
    CProcessInfo(const CProcessInfo&) = delete;
    CProcessInfo& operator=(const CProcessInfo&) = delete;

    // Chooses the interface for the running system (NT 4.0: the process-status library;
    // Windows 2000 and XP: that library when preferPsapi, else Toolhelp; the Windows 95
    // family: Toolhelp; others keep the earlier choice, at first Toolhelp) and loads it.
    // Must be called before anything else; true when the functions were found.
    bool Init(bool preferPsapi);

    virtual bool Refresh();
    virtual std::size_t GetCount();
    virtual bool NextProcess(std::string& name, std::string& path, std::uint32_t& id, bool& more);
    virtual bool NextModule(std::string& name, std::string& path, std::uintptr_t& base,
                            bool& more);
    // Looks the id up in a fresh list; on false both outputs are empty.
    virtual bool FindProcessById(std::string& name, std::string& path, std::uint32_t id);

    bool Failed() const { return failed_; }
    // The system's error code when Init failed.
    std::uint32_t LastError() const { return lastError_; }
    bool UsesPsapi() const { return usePsapi_; }

private:
    CProcessInfoBase& Chosen();

    bool failed_ = false;
    std::uint32_t lastError_ = 0;
    CProcessInfoToolhelp toolhelp_;
    CProcessInfoPSAPI psapi_;
    CSystemVersion version_;
    bool usePsapi_ = false;
};

// The interface Init chooses for an operating-system code, given the current choice.
bool ChoosePsapi(int osCode, bool preferPsapi, bool currentChoice);
