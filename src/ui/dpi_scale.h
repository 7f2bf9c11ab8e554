#pragma once
// Sizes laid out in pixels at 96 dots per inch (100 %) scaled to the DPI of the display that
// shows them: 96 keeps them, 144 (150 %) makes them one and a half times, 192 (200 %) twice.
// The result is rounded to the nearest pixel, halves away from zero, as MulDiv rounds.

constexpr int kDefaultDpi = 96;

constexpr int ScaleForDpi(int pixels, unsigned dpi) {
    const long long product = static_cast<long long>(pixels) * dpi;
    const long long half = kDefaultDpi / 2;
    return static_cast<int>(product >= 0 ? (product + half) / kDefaultDpi : (product - half) / kDefaultDpi);
}
