#pragma once
// Sets (or, with nullopt, removes) one environment variable of the test process for the life of
// the object, and puts back what it was.
#include <optional>
#include <string>

#include "platform/environment.h"

class EnvironmentScope {
public:
    EnvironmentScope(const char* name, std::optional<std::string> value)
        : name_(name), previous_(platform::GetEnvironmentValue(name)) {
        platform::SetEnvironmentValue(name, value);
    }
    ~EnvironmentScope() { platform::SetEnvironmentValue(name_, previous_); }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};
