#pragma once
// GDI+ through its flat functions, loaded from gdiplus.dll the first time a picture is needed:
// a launcher without a splash never loads it.
#include <windows.h>

namespace platform::win32 {

struct GdiPlusLibrary {
    // Loads the library and starts GDI+ once per process; false when either fails.
    bool Start();

    // Each returns a GDI+ status: 0 is success. Pictures and graphics are opaque pointers.
    int LoadImageFromFile(const wchar_t* path, void** image) const;
    int CloneImage(void* image, void** copy) const;
    int GetImageWidth(void* image, unsigned* width) const;
    int GetImageHeight(void* image, unsigned* height) const;
    int DisposeImage(void* image) const;
    int CreateFromHDC(HDC context, void** graphics) const;
    int DrawImageRectI(void* graphics, void* image, int x, int y, int width, int height) const;
    int DeleteGraphics(void* graphics) const;
};

GdiPlusLibrary& GdiPlus();

}  // namespace platform::win32
