#pragma once
// Writes a small 24-bit picture file (BMP): a frame of one colour around a fill of another, so a
// picture drawn at the wrong place or size is easy to see in a screenshot.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

inline void WriteBitmap(const std::string& path, int width, int height) {
    const int rowBytes = (width * 3 + 3) & ~3;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(rowBytes * height);
    std::vector<unsigned char> file(54 + pixelBytes);
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    file[26] = 1;
    file[28] = 24;
    put32(34, pixelBytes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool edge = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
            unsigned char* pixel = &file[54 + static_cast<std::size_t>(y) * rowBytes + x * 3];
            pixel[0] = edge ? 0x20 : 0xC0;  // blue
            pixel[1] = edge ? 0x20 : 0x80;  // green
            pixel[2] = edge ? 0x80 : 0x30;  // red
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}
