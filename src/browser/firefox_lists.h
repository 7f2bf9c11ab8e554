#pragma once
// Firefox's two profile lists ("profiles.ini", "installs.ini") as a run leaves them. The run adds
// its own profile and makes it the default; the user's Firefox may change the lists meanwhile (a
// new profile, another default), also after the launcher was killed. Putting the lists back takes
// out the run's own profile and puts back the default marks the run set, so a change the user
// made stays; a list the user did not touch gets back exactly the bytes it held.
#include <optional>
#include <string>

// The text of a list once the run is taken out of it.
//   before: the list's bytes before the run (nullopt: it did not exist);
//   now: its bytes as they are (nullopt: it does not exist now);
//   profileName: the run's profile (its section's Name, and the end of its folder's name).
// nullopt: the list is to be removed (it did not exist before and holds nothing of the user's).
std::optional<std::string> FirefoxListWithoutTheRun(const std::optional<std::string>& before,
                                                    const std::optional<std::string>& now,
                                                    const std::string& profileName);
