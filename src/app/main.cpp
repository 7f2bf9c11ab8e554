// Entry point of both builds (the Windows build is a GUI-subsystem program; mingw's start-up
// code calls main for it as well).
int main() { return 0; }
