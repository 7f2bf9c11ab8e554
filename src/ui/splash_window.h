#pragma once
// The splash: a picture shown while the servers start, with an optional progress bar.
//
// Windows: a borderless, topmost window of class "SplashWnd", centred on the work area at the
// picture's size (in pixels at 100 %, grown with the display's DPI) and never activated. It runs on a thread of its own with its own message
// loop, so it keeps painting while the other threads are busy; every other thread reaches it
// only through posted thread messages. The picture is loaded with GDI+. The progress bar along
// the bottom (16 pixels high, 4 from the sides and the bottom at 100 %) grows with the DPI of the
// display the splash shows on, as the picture does: a picture designed with room for the bar
// keeps its design at every DPI (a little softer above 100 %, never smaller than intended).
// Linux: no window system is driven; the progress goes to the terminal as one line on standard
// error (see platform/progress_line.h), labelled with the caption given at construction.
#include <cstdint>
#include <memory>
#include <string>

class CSplashWindow {
public:
    static constexpr std::uint32_t kStartWaitMs = 5000;
    static constexpr std::uint32_t kCloseWaitMs = 1000;
    // The thread message that carries a progress value (WM_USER + 2).
    static constexpr unsigned kProgressMessage = 0x0400 + 2;

    explicit CSplashWindow(std::string caption);
    ~CSplashWindow();
    CSplashWindow(const CSplashWindow&) = delete;
    CSplashWindow& operator=(const CSplashWindow&) = delete;

    // Loads the picture to show (a relative name is resolved against the current folder). False
    // when it cannot be loaded; a picture already held is kept.
    bool LoadPicture(const std::string& path);
    // Starts the splash thread and waits until its window exists (at most kStartWaitMs). Does
    // nothing while a splash thread runs.
    void Show();
    // Moves the progress bar to percent (0..100); the bar appears with the first value. Returns
    // at once; a value sent after the splash has gone is lost.
    void SetProgress(int percent);
    // Ends the splash thread (waiting at most kCloseWaitMs) and so removes the window. Does
    // nothing when no splash is shown.
    void Close();

    struct State;

private:
    std::shared_ptr<State> state_;  // shared with the splash thread, which may outlive Close
};
