#pragma once
// Shared by the stand-in servers: each records how it was started, so that a test can compare
// the command line the launcher sent with the one it must send, and each ends by itself after
// a bounded time, so that a failed test leaves nothing running for long.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "platform/socket.h"

namespace stand_in {

// Nothing stays longer than this, killed or not.
constexpr std::chrono::seconds kLifetime{120};

// The command line as the program received it. Windows: the raw text the starter passed, quotes
// and blanks as they were. Linux: the arguments joined by one blank (quotes are gone there).
inline std::string CommandLine(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    const wchar_t* wide = GetCommandLineW();
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 1u, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
#else
    std::string text;
    for (int i = 0; i < argc; ++i) text += (i ? " " : "") + std::string(argv[i]);
    return text;
#endif
}

inline unsigned long ProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Appends "<process id> <command line>" as one line to <folder>/<name>.txt. The folder is
// TARNEL_STAND_IN_RECORDS when set (a folder that outlives the run's temporary folder), else
// fallbackFolder; with neither, nothing is written (never into the current folder, which may be a
// checkout). Appending shows a program that was started more than once.
inline void RecordStart(const std::string& name, const std::string& fallbackFolder, int argc, char** argv) {
    const char* named = std::getenv("TARNEL_STAND_IN_RECORDS");
    std::string folder = named && *named ? named : fallbackFolder;
    if (folder.empty()) return;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    std::ofstream(folder + name + ".txt", std::ios::binary | std::ios::app)
        << ProcessId() << " " << CommandLine(argc, argv) << "\n";
}

// A listening socket on address:port, or kInvalidSocket. On Linux the address may be taken again
// while connections of an ended server still wait out their close, as real servers allow: a
// server started again on the same port must not fail for that. (On Windows that option would
// let two servers share the port, so it is not set there.)
inline platform::SocketHandle Listen(std::uint32_t address, int port) {
    const platform::SocketHandle listener =
        platform::OpenSocket(platform::kAddressFamilyIpv4, platform::kSocketStream, 0);
    if (listener == platform::kInvalidSocket) return listener;
#ifndef _WIN32
    const int reuse = 1;
    platform::SetSocketOption(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
#endif
    if (!platform::BindIpv4(listener, address, static_cast<std::uint16_t>(port)) ||
        !platform::ListenSocket(listener, 16)) {
        platform::CloseSocket(listener);
        return platform::kInvalidSocket;
    }
    return listener;
}

// The number after "--port=" among the arguments; 0 when there is none.
inline int PortArgument(int argc, char** argv) {
    const std::string option = "--port=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(option, 0) == 0) return std::atoi(arg.c_str() + option.size());
    }
    return 0;
}

}  // namespace stand_in
