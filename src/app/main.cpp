// Entry point of both builds (the Windows build is a GUI-subsystem program; mingw's start-up
// code calls main for it as well).
#include "app/tarnel_app.h"
#include "platform/app_runtime.h"

int main(int argc, char** argv) {
    CTarnelApp app(CCommandLineParser::ForThisProcess(argc, argv, platform::CommandLineOptionCharacters()));
    if (app.InitInstance()) app.Run();
    return app.ExitInstance();
}
